# What makes two builds of one commit give the same bytes, wherever the
# sources were checked out and whenever they are built:
# - no path of this checkout or its build tree in any object (file names in
#   debug information, __FILE__ in assertions): the source folder is written
#   as ".", the build tree as "build" (the build tree is mapped last, so it
#   wins where it lies inside the sources);
# - no link time in any binary (the file header's and the export table's
#   time stamps are 0).
# Debug information stays in the build's binaries; scripts/package.sh moves
# it into symbols files and ships the binaries without it.
if(WIN32)
  add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}=."
                      "-ffile-prefix-map=${CMAKE_BINARY_DIR}=build")
  add_link_options(-Wl,--no-insert-timestamp)
endif()

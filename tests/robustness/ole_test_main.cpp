// Entry of the robustness test programs: drop targets and drags need OLE on
// the thread, as in the program.
#include <windows.h>
#include <ole2.h>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (FAILED(::OleInitialize(nullptr))) return 2;
  const int result = RUN_ALL_TESTS();
  ::OleUninitialize();
  return result;
}

/*
 * Builds the bundle's file paths and lays a project out as the engine's C record, which borrows
 * the project's strings, so the project must stay unchanged while the record is in use.
 */
#include "engine/engine_project.h"

#include <cstring>

EngineProject::EngineProject(const std::wstring& bundle_directory)
    : assets_directory(bundle_directory + L"\\flutter_assets"),
      icu_data_file(bundle_directory + L"\\icudtl.dat"),
      aot_library_file(bundle_directory + L"\\app.so") {}

EngineCreationRecord::EngineCreationRecord(const EngineProject& project) {
  argument_pointers_.reserve(project.entrypoint_arguments.size());
  // By reference, since the pointer kept from a copy would dangle after its iteration.
  for (const std::string& argument : project.entrypoint_arguments) {
    argument_pointers_.push_back(argument.c_str());
  }
  // Padding included: the engine gets a record whose unused bytes are all zero.
  std::memset(&properties_, 0, sizeof(properties_));
  properties_.assets_path = project.assets_directory.c_str();
  properties_.icu_data_path = project.icu_data_file.c_str();
  properties_.aot_library_path = project.aot_library_file.c_str();
  properties_.dart_entrypoint = project.entrypoint_name.c_str();
  properties_.dart_entrypoint_argc = static_cast<int>(argument_pointers_.size());
  // Taken once the vector has stopped growing, as a reallocation would move the array; without
  // arguments the record holds 0 and null.
  properties_.dart_entrypoint_argv =
      argument_pointers_.empty() ? nullptr : argument_pointers_.data();
  for (std::size_t i = 0; i < project.engine_options.size(); ++i) {
    properties_.engine_options[i] = project.engine_options[i];
  }
}

const FlutterDesktopEngineProperties* EngineCreationRecord::get() const { return &properties_; }

// The application bundle the engine runs, and the engine's creation record
// filled from it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/flutter_desktop_api.h"

struct EngineProject {
  // The three bundle paths are the directory and a fixed suffix joined as
  // given; they stay relative and are never resolved.
  explicit EngineProject(const std::wstring& bundle_directory);

  std::wstring assets_directory;
  std::wstring icu_data_file;
  std::wstring aot_library_file;
  std::string entrypoint_name;
  std::vector<std::string> entrypoint_arguments;
  std::array<int32_t, 3> engine_options{};
};

// The engine-properties record for one FlutterDesktopEngineCreate call. Its
// strings point into the project, which must outlive the record; the record
// owns only the argument pointer array, so it is meant to live on the stack
// around the creation call.
class EngineCreationRecord {
 public:
  explicit EngineCreationRecord(const EngineProject& project);
  EngineCreationRecord(const EngineCreationRecord&) = delete;
  EngineCreationRecord& operator=(const EngineCreationRecord&) = delete;

  const FlutterDesktopEngineProperties* get() const;

 private:
  std::vector<const char*> argument_pointers_;
  FlutterDesktopEngineProperties properties_;
};

// The objects behind the stand-in engine's opaque handles, and the table of
// live handles that lets every call tolerate null and stale ones.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/flutter_desktop_api.h"

struct FlutterDesktopMessenger {
  FlutterDesktopEngine* engine;
};

struct FlutterDesktopPluginRegistrar {
  FlutterDesktopEngine* engine;
  std::string plugin_name;
};

struct FlutterDesktopEngine {
  // Copies taken during creation; the caller's record may be gone afterwards.
  std::wstring assets_path;
  std::wstring icu_data_path;
  std::wstring aot_library_path;
  std::string entrypoint;
  std::vector<std::string> arguments;
  std::array<int32_t, 3> options{};

  FlutterDesktopMessenger messenger{this};
  std::map<std::string, std::unique_ptr<FlutterDesktopPluginRegistrar>> registrars;
  FlutterDesktopOnNextFrameCallback next_frame_callback = nullptr;
  void* next_frame_user_data = nullptr;
  FlutterDesktopViewController* controller = nullptr;
  // The latest events on "desktop_drop", oldest first: method and argument JSON.
  std::deque<std::string> drop_events;
};

struct FlutterDesktopView {
  FlutterDesktopViewController* controller;
};

struct FlutterDesktopViewController {
  std::unique_ptr<FlutterDesktopEngine> engine;
  FlutterDesktopView view{this};
  // A hidden top-level window that holds the view until the host reparents it.
  HWND parking_window = nullptr;
  HWND view_window = nullptr;
  bool frame_pending = false;
  uint64_t frames_rendered = 0;
};

namespace standin {

enum class HandleKind { kEngine, kMessenger, kRegistrar, kController, kView };

void AddLiveHandle(const void* handle, HandleKind kind);
void RemoveLiveHandle(const void* handle);
bool IsLiveHandle(const void* handle, HandleKind kind);

}  // namespace standin

// The objects behind the stand-in engine's opaque handles, and the table of
// every handle it handed out: live ones, and destroyed ones remembered so
// that a call on a stale handle is told from a call on one never issued.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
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

// A message handler set on one channel.
struct MessageHandler {
  FlutterDesktopMessageCallback callback = nullptr;
  void* user_data = nullptr;
};

struct FlutterDesktopEngine {
  // Unique in the process, unlike the address, which a later engine may get.
  uint64_t id = 0;
  // Copies taken during creation; the caller's record may be gone afterwards.
  std::wstring assets_path;
  std::wstring icu_data_path;
  std::wstring aot_library_path;
  std::string entrypoint;
  std::vector<std::string> arguments;
  std::array<int32_t, 3> options{};

  FlutterDesktopMessenger messenger{this};
  std::map<std::string, std::unique_ptr<FlutterDesktopPluginRegistrar>> registrars;
  std::map<std::string, MessageHandler> handlers;
  FlutterDesktopOnNextFrameCallback next_frame_callback = nullptr;
  void* next_frame_user_data = nullptr;
  FlutterDesktopViewController* controller = nullptr;
  // The latest events on "desktop_drop", oldest first: method and argument JSON.
  std::deque<std::string> drop_events;
  // The latest on "desktop_media", oldest first: the host's commands and its
  // answers to the application's calls.
  std::deque<std::string> media_events;
  // The application's scripted calls on "desktop_media" not yet sent.
  std::deque<std::vector<uint8_t>> scripted_media_messages;
  // The items of the latest "openFiles" on "desktop_open", and how many
  // such messages came.
  std::vector<std::string> opened_items;
  uint64_t open_messages = 0;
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

enum class HandleState {
  kLive,
  kDestroyed,
  // Never handed out, null, or handed out as another kind.
  kUnknown,
};

// The table is safe to use from any thread: a host that breaks the thread
// rule must get a violation line, not a corrupted table.
// Records the calling thread as the object's: for an engine, its
// user-interface thread.
void AddLiveHandle(const void* handle, HandleKind kind);
// The handle stays known as destroyed until a new object is made at its address.
void MarkHandleDestroyed(const void* handle);
struct HandleLookup {
  HandleState state = HandleState::kUnknown;
  // The thread the object was made on; every handle is made on its engine's
  // user-interface thread.
  DWORD thread = 0;
};
HandleLookup FindHandle(const void* handle, HandleKind kind);

// From FlutterDesktopViewControllerCreate on the engine belongs to a view
// controller, for the rest of the handle's life.
void MarkEngineHandedOver(const void* engine);
bool WasEngineHandedOver(const void* engine);

// The user-interface threads of the live engines, one entry per engine.
std::vector<DWORD> LiveEngineThreads();

}  // namespace standin

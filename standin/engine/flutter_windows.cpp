// The exported functions of the stand-in engine library.
#include "engine/flutter_desktop_api.h"

#include <shellscalingapi.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <optional>
#include <deque>
#include <string>

#include "drop/drop_channel.h"
#include "media/media_channel.h"
#include "windowing/open_channel.h"
#include "standin/codec/decoded_value_json.h"
#include "standin/codec/standard_codec_decoder.h"
#include "standin/engine/contract_checks.h"
#include "standin/engine/engine_objects.h"
#include "standin/engine/heap_blocks.h"
#include "standin/engine/import_replacement.h"
#include "standin/engine/media_script.h"
#include "standin/engine/message_responses.h"
#include "standin/engine/standin_trace.h"
#include "standin/engine/test_switches.h"
#include "standin/engine/trace_log.h"
#include "standin/engine/trace_names.h"
#include "standin/engine/view_window.h"

using standin::HandleKind;
using standin::TraceLine;

namespace {

// Applies separately to the drop and the media list, since RememberEvent trims whichever deque it
// is given.
constexpr std::size_t kShownDropEvents = 8;
// Limit handed to JsonPreview for the event text kept for the view; the trace lines take the same
// values through ToJsonValue without it.
constexpr std::size_t kShownArgumentLength = 400;

// The folder that holds the process's executable.
std::filesystem::path ExecutableDirectory() {
  // A path holds at most 32767 UTF-16 units.
  std::wstring module(32768, L'\0');
  // The call returns the number of characters copied, not counting the terminating null, so the
  // resize cuts the buffer down to the path itself. Without it the path would carry thousands of
  // null characters.
  module.resize(GetModuleFileNameW(nullptr, module.data(), static_cast<DWORD>(module.size())));
  return std::filesystem::path(module).parent_path();
}

// The engine reads a relative bundle path against the executable's folder,
// never against the working directory, so a program started from anywhere
// (a shortcut, "Open with") finds the bundle beside itself.
std::filesystem::path BundlePath(const wchar_t* path) {
  // With the program at C:\app\player.exe, "data" becomes C:\app\data and D:\data stays as it is.
  // A path with a root but no drive, such as \data, also counts as relative; joining it keeps just
  // the drive, which gives C:\data.
  const std::filesystem::path given(path);
  return given.is_relative() ? ExecutableDirectory() / given : given;
}

// The path must not be null, which CreationFailure tests first. The comparison with
// INVALID_FILE_ATTRIBUTES is needed because that value has all bits set, the directory bit among
// them, so a missing path would otherwise pass as a directory.
bool DirectoryExists(const wchar_t* path) {
  const DWORD attributes = GetFileAttributesW(BundlePath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A directory of that name counts as missing. As with DirectoryExists, the caller has to rule out
// null first.
bool FileExists(const wchar_t* path) {
  const DWORD attributes = GetFileAttributesW(BundlePath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::wstring WorkingDirectory() {
  std::wstring directory(32768, L'\0');
  // On success the returned length leaves out the terminating null, so the string ends where the
  // path does; a failure returns 0 and leaves it empty.
  directory.resize(GetCurrentDirectoryW(static_cast<DWORD>(directory.size()), directory.data()));
  return directory;
}

// Building a std::wstring from a null pointer is undefined, so null becomes an empty string here.
// The copy lets the engine keep the text after the caller's record is gone.
std::wstring CopyWide(const wchar_t* text) { return text == nullptr ? std::wstring() : text; }

// Failure reason, or empty when the record describes a loadable bundle.
const char* CreationFailure(const FlutterDesktopEngineProperties* properties) {
  // The order of the tests decides which reason is reported: the switch wins even over a null
  // record, and a bundle lacking both assets and ICU data reports assets_missing. The AOT library
  // path is not tested.
  if (standin::SwitchOn(L"VELUNOR_STANDIN_FAIL_ENGINE")) return "switch";
  if (properties == nullptr) return "no_properties";
  if (properties->assets_path == nullptr || !DirectoryExists(properties->assets_path)) {
    return "assets_missing";
  }
  if (properties->icu_data_path == nullptr || !FileExists(properties->icu_data_path)) {
    return "icu_missing";
  }
  return "";
}

// Shown on the view, newest first.
void RememberEvent(FlutterDesktopEngine& engine, std::deque<std::string>& events,
                   std::string event) {
  // New events go to the back, so the deque runs from oldest to newest and trimming takes from the
  // front: a ninth event pushes out the first.
  events.push_back(std::move(event));
  while (events.size() > kShownDropEvents) {
    events.pop_front();
  }
  // Before a view controller exists there is nothing to redraw. The event stays in the list, and
  // FlutterDesktopViewControllerCreate requests a frame itself once it succeeds.
  if (engine.controller != nullptr) {
    standin::RequestFrame(*engine.controller);
  }
}

void RememberOpenedItems(FlutterDesktopEngine& engine, const standin::DecodedValue& arguments) {
  // Each message replaces the previous list instead of adding to it. Items that are not strings
  // are skipped, so ["a.mp4", 7, "b.mp4"] leaves two entries, and arguments that are not a list
  // leave none.
  engine.opened_items.clear();
  if (arguments.kind == standin::ValueKind::kList) {
    for (const standin::DecodedValue& item : arguments.children) {
      if (item.kind == standin::ValueKind::kString) engine.opened_items.push_back(item.bytes);
    }
  }
  // Counted whatever the arguments held, so a message that repeats the same list, or leaves it
  // empty, still changes the engine's state.
  ++engine.open_messages;
  if (engine.controller != nullptr) {
    standin::RequestFrame(*engine.controller);
  }
}

// Microseconds on the system's performance counter, which every process
// shares: a test compares it with its own readings.
int64_t PerformanceCounterMicroseconds() {
  LARGE_INTEGER count{}, frequency{};
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&frequency);
  // At 10,000,000 counts a second, 25,000,000 counts give 2,500,000 microseconds. The product is
  // formed in double because a 64-bit integer would overflow at that rate after about 922,000
  // seconds of uptime, less than eleven days.
  return static_cast<int64_t>(static_cast<double>(count.QuadPart) * 1e6 /
                              static_cast<double>(frequency.QuadPart));
}

// Called in place of RegisterDragDrop through a replaced pointer, so the calling convention and
// the parameters have to stay those of that function.
HRESULT WINAPI RefuseDropTargetRegistration(HWND, IDropTarget*) { return E_OUTOFMEMORY; }

// VELUNOR_STANDIN_REFUSE_DROP_TARGETS=1 makes the executable's
// RegisterDragDrop fail from the first engine on, as it fails where OLE is
// unavailable to the player, so the player runs without an OLE drop target.
void RefuseDropTargetsIfAsked() {
  // Static, so the replacement outlives this call and is installed at most once. While the switch
  // is off the optional stays empty, and the next engine creation looks at the switch again.
  static std::optional<ImportReplacement> refusal;
  if (refusal || !standin::SwitchOn(L"VELUNOR_STANDIN_REFUSE_DROP_TARGETS")) return;
  refusal.emplace("ole32.dll", "RegisterDragDrop",
                  reinterpret_cast<const void*>(&RefuseDropTargetRegistration));
}

// The engine and every handle it handed out are gone; calls on them are
// breaches from now on.
void ShutDownEngine(FlutterDesktopEngine* engine) {
  // The first engine to shut down checks the blocks and clears their addresses, so a later
  // shutdown skips them. The block list itself stays filled, which also keeps a later engine from
  // allocating new ones.
  standin::CheckHeapBlocks();
  // The handles are marked while the engine still exists, because the messenger is a member of it
  // and the registrars are reached through its map. After the delete these addresses could no
  // longer be read from it.
  standin::MarkHandleDestroyed(engine);
  standin::MarkHandleDestroyed(&engine->messenger);
  for (const auto& entry : engine->registrars) {
    standin::MarkHandleDestroyed(entry.second.get());
  }
  // Frees the messenger and the registrars along with the engine. The caller must have given up
  // its ownership by now, or the engine would be deleted twice.
  delete engine;
}

// Trace fields of a reply envelope: its kind and its values, or "malformed".
void AddReply(TraceLine& line, const uint8_t* data, size_t size) {
  const std::optional<standin::DecodedReply> reply = standin::DecodeReplyEnvelope(data, size);
  // An unreadable reply adds a flag to the line and leaves the rest of it alone, so the caller can
  // still write the fields it has collected.
  if (!reply) {
    line.Flag("malformed", true);
    return;
  }
  switch (reply->kind) {
    case standin::DecodedReply::Kind::kNotImplemented:
      line.Text("reply", "not_implemented");
      break;
    case standin::DecodedReply::Kind::kSuccess:
      line.Text("reply", "success").Value("result", standin::ToJsonValue(reply->result));
      break;
    case standin::DecodedReply::Kind::kError:
      line.Text("reply", "error")
          .Text("code", reply->error_code)
          .Value("error_message", standin::ToJsonValue(reply->error_message))
          .Value("error_details", standin::ToJsonValue(reply->error_details));
      break;
  }
}

// Writes a null channel as a null field, which keeps it distinct in the trace from a channel whose
// name is empty.
void AddChannel(TraceLine& line, const char* channel) {
  if (channel == nullptr) {
    line.Null("channel");
  } else {
    line.Text("channel", channel);
  }
}

}  // namespace

FlutterDesktopEngineRef FlutterDesktopEngineCreate(
    const FlutterDesktopEngineProperties* engine_properties) {
  // The result is kept and not acted on yet, so that a call from the wrong thread still traces its
  // whole record before it is refused.
  const bool on_ui_thread = standin::CheckCallThread(ENGINE_FN(FlutterDesktopEngineCreate));
  TraceLine line(ENGINE_FN(FlutterDesktopEngineCreate));
  // Where the process was started from, to tell a start from another folder.
  line.WideText("working_directory", WorkingDirectory().c_str());
  if (engine_properties != nullptr) {
    const FlutterDesktopEngineProperties& record = *engine_properties;
    line.WideText("assets", record.assets_path)
        .WideText("icu", record.icu_data_path)
        .WideText("aot", record.aot_library_path);
    if (record.dart_entrypoint == nullptr) {
      line.Null("entrypoint");
    } else {
      line.Text("entrypoint", record.dart_entrypoint);
    }
    line.Integer("argc", record.dart_entrypoint_argc);
    if (record.dart_entrypoint_argv == nullptr) {
      line.Null("argv");
    } else {
      // A null argument shows up as JSON null in the trace, while the engine's own copy below
      // stores an empty string for it.
      nlohmann::ordered_json argv = nlohmann::ordered_json::array();
      for (int index = 0; index < record.dart_entrypoint_argc; ++index) {
        const char* argument = record.dart_entrypoint_argv[index];
        argv.push_back(argument == nullptr ? nlohmann::ordered_json() : argument);
      }
      line.Value("argv", argv);
    }
    line.Value("options",
               {record.engine_options[0], record.engine_options[1], record.engine_options[2]});
  }
  // A wrong thread takes precedence over the reasons CreationFailure can give, and the record is
  // then not examined further. No engine or handle exists yet at this point, so there is nothing
  // to undo.
  const std::string failure = on_ui_thread ? CreationFailure(engine_properties) : "wrong_thread";
  if (!failure.empty()) {
    line.Handle("engine", nullptr).Text("failure", failure).Write();
    return nullptr;
  }

  // Both calls come after the checks, so a refused creation sets up neither. Once they have acted,
  // they do nothing for later engines.
  RefuseDropTargetsIfAsked();
  standin::AllocateHeapBlocksIfAsked();
  static std::atomic<uint64_t> engines_created{0};
  auto engine = std::make_unique<FlutterDesktopEngine>();
  // The counter is raised before it is read, so the first engine gets id 1. Creations that failed
  // above use up no number.
  engine->id = ++engines_created;
  const FlutterDesktopEngineProperties& record = *engine_properties;
  // The record and its strings belong to the caller, so the engine takes copies, with null texts
  // stored as empty ones.
  engine->assets_path = CopyWide(record.assets_path);
  engine->icu_data_path = CopyWide(record.icu_data_path);
  engine->aot_library_path = CopyWide(record.aot_library_path);
  engine->entrypoint = record.dart_entrypoint == nullptr ? "" : record.dart_entrypoint;
  if (record.dart_entrypoint_argv != nullptr) {
    for (int index = 0; index < record.dart_entrypoint_argc; ++index) {
      const char* argument = record.dart_entrypoint_argv[index];
      engine->arguments.emplace_back(argument == nullptr ? "" : argument);
    }
  }
  for (std::size_t index = 0; index < engine->options.size(); ++index) {
    engine->options[index] = record.engine_options[index];
  }
  // Ownership passes to the caller as a raw pointer. It ends in FlutterDesktopEngineDestroy or
  // moves on to a view controller in FlutterDesktopViewControllerCreate.
  FlutterDesktopEngine* handle = engine.release();
  standin::AddLiveHandle(handle, HandleKind::kEngine);
  // The messenger is a member of the engine but is registered as a handle of its own kind, so that
  // messenger calls can be checked by themselves. ShutDownEngine retires both.
  standin::AddLiveHandle(&handle->messenger, HandleKind::kMessenger);
  line.Handle("engine", handle).Write();
  return handle;
}

bool FlutterDesktopEngineDestroy(FlutterDesktopEngineRef engine) {
  constexpr const char* kCall = ENGINE_FN(FlutterDesktopEngineDestroy);
  bool destroyed = false;
  // This test has to come first: when a view controller shuts its engine down, the engine's handle
  // is marked destroyed as well, and the next branch would report a double destroy instead of the
  // handover.
  if (standin::WasEngineHandedOver(engine)) {
    // The view controller owns it, or already shut it down: the real engine
    // would be destroyed twice.
    standin::ViolationLine(standin::breach::kDestroyAfterHandOver, kCall)
        .Handle("engine", engine)
        .Write();
  } else if (standin::FindHandle(engine, HandleKind::kEngine).state ==
             standin::HandleState::kDestroyed) {
    standin::ViolationLine(standin::breach::kDoubleDestroy, kCall).Handle("engine", engine).Write();
  } else {
    // Covers what the two branches above leave over, so a handed-over or already destroyed engine
    // gets its specific breach and not a general one as well.
    destroyed = standin::CheckCallOn(kCall, engine, HandleKind::kEngine);
  }
  TraceLine(kCall)
      .Handle("engine", engine)
      .Flag("valid", destroyed)
      .Flag("destroyed", destroyed)
      .Write();
  if (!destroyed) return false;
  // Needs the engine intact, so it has to run before ShutDownEngine deletes it. The call's trace
  // line is already written, which puts the teardown findings after it.
  standin::CheckEngineTeardown(kCall, *engine);
  ShutDownEngine(engine);
  return true;
}

FlutterDesktopMessengerRef FlutterDesktopEngineGetMessenger(FlutterDesktopEngineRef engine) {
  const bool valid = standin::CheckCallOn(ENGINE_FN(FlutterDesktopEngineGetMessenger), engine,
                                          HandleKind::kEngine);
  // Repeated calls return the same pointer. It belongs to the engine and dies with it, so the
  // caller must not free it.
  FlutterDesktopMessengerRef messenger = valid ? &engine->messenger : nullptr;
  TraceLine(ENGINE_FN(FlutterDesktopEngineGetMessenger))
      .Handle("engine", engine)
      .Flag("valid", valid)
      .Handle("messenger", messenger)
      .Write();
  return messenger;
}

void FlutterDesktopEngineReloadSystemFonts(FlutterDesktopEngineRef engine) {
  const bool valid = standin::CheckCallOn(ENGINE_FN(FlutterDesktopEngineReloadSystemFonts), engine,
                                          HandleKind::kEngine);
  TraceLine(ENGINE_FN(FlutterDesktopEngineReloadSystemFonts))
      .Handle("engine", engine)
      .Flag("valid", valid)
      .Write();
  // A frame request is the whole effect here, and with no view controller the call does no more
  // than leave its trace.
  if (valid && engine->controller != nullptr) {
    standin::RequestFrame(*engine->controller);
  }
}

void FlutterDesktopEngineSetNextFrameCallback(FlutterDesktopEngineRef engine,
                                              FlutterDesktopOnNextFrameCallback callback,
                                              void* user_data) {
  const bool valid = standin::CheckCallOn(ENGINE_FN(FlutterDesktopEngineSetNextFrameCallback),
                                          engine, HandleKind::kEngine);
  TraceLine(ENGINE_FN(FlutterDesktopEngineSetNextFrameCallback))
      .Handle("engine", engine)
      .Flag("valid", valid)
      .Flag("callback", callback != nullptr)
      .Write();
  if (valid) {
    engine->next_frame_callback = callback;
    // Clearing the callback clears its user data too, so the engine keeps no pointer to an object
    // the caller may be about to free. A later call replaces the pair.
    engine->next_frame_user_data = callback != nullptr ? user_data : nullptr;
  }
}

FlutterDesktopPluginRegistrarRef FlutterDesktopEngineGetPluginRegistrar(
    FlutterDesktopEngineRef engine, const char* plugin_name) {
  const bool valid = standin::CheckCallOn(ENGINE_FN(FlutterDesktopEngineGetPluginRegistrar), engine,
                                          HandleKind::kEngine);
  FlutterDesktopPluginRegistrarRef registrar = nullptr;
  if (valid && plugin_name != nullptr) {
    // Indexing the map creates an empty slot for a new name, which is filled at once. Asking twice
    // for the same name therefore returns the same registrar, registered as a handle just once.
    auto& slot = engine->registrars[plugin_name];
    if (slot == nullptr) {
      // Held through a unique_ptr, so the address given to the plugin stays the same while further
      // registrars join the map.
      slot = std::make_unique<FlutterDesktopPluginRegistrar>(
          FlutterDesktopPluginRegistrar{engine, plugin_name});
      standin::AddLiveHandle(slot.get(), HandleKind::kRegistrar);
    }
    registrar = slot.get();
  }
  TraceLine line(ENGINE_FN(FlutterDesktopEngineGetPluginRegistrar));
  line.Handle("engine", engine).Flag("valid", valid);
  if (plugin_name == nullptr) {
    line.Null("plugin");
  } else {
    line.Text("plugin", plugin_name);
  }
  line.Handle("registrar", registrar).Write();
  return registrar;
}

FlutterDesktopViewControllerRef FlutterDesktopViewControllerCreate(int width, int height,
                                                                   FlutterDesktopEngineRef engine) {
  constexpr const char* kCall = ENGINE_FN(FlutterDesktopViewControllerCreate);
  TraceLine line(kCall);
  line.Integer("width", width).Integer("height", height).Handle("engine", engine);
  // An empty string means no failure so far, which is why the tests below look at its first
  // character. It must not be set to null.
  const char* failure = "";
  // Tested before the general check so that a second handover gets its own breach and its own
  // failure text.
  if (standin::WasEngineHandedOver(engine)) {
    standin::ViolationLine(standin::breach::kHandedOverTwice, kCall)
        .Handle("engine", engine)
        .Write();
    failure = "handed_over_twice";
  } else if (!standin::CheckCallOn(kCall, engine, HandleKind::kEngine)) {
    failure = "invalid_engine";
  }
  line.Flag("valid", *failure == '\0');
  if (*failure != '\0') {
    line.Handle("controller", nullptr).Text("failure", failure).Write();
    return nullptr;
  }

  // From here on the engine is the view controller's, whatever the outcome.
  standin::MarkEngineHandedOver(engine);
  std::unique_ptr<FlutterDesktopViewController> controller;
  if (standin::SwitchOn(L"VELUNOR_STANDIN_FAIL_VIEW_CONTROLLER")) {
    failure = "switch";
  } else {
    controller = std::make_unique<FlutterDesktopViewController>();
    // The controller owns the engine, while the engine's pointer back to the controller owns
    // nothing. Both are set before CreateViewWindow receives the controller.
    controller->engine.reset(engine);
    engine->controller = controller.get();
    if (!standin::CreateViewWindow(*controller, width, height)) {
      failure = "window";
      // Undoes both links. If the controller kept the engine, its destructor would delete it on
      // return, after ShutDownEngine had already done so; the back pointer would name a controller
      // that is about to go.
      engine->controller = nullptr;
      (void)controller->engine.release();
    }
  }
  if (*failure != '\0') {
    line.Handle("controller", nullptr).Text("failure", failure).Write();
    // As the real engine does, a failed creation shuts the engine down.
    standin::CheckEngineTeardown(kCall, *engine);
    // The caller's pointer is dead from here on, although the call returned no controller in
    // exchange for it.
    ShutDownEngine(engine);
    return nullptr;
  }
  FlutterDesktopViewController* handle = controller.release();
  standin::AddLiveHandle(handle, HandleKind::kController);
  // The view is a member of the controller and shares its lifetime, but it is a separate handle
  // kind, checked by FlutterDesktopViewGetHWND.
  standin::AddLiveHandle(&handle->view, HandleKind::kView);
  line.Handle("controller", handle)
      .Handle("view", &handle->view)
      .Handle("view_hwnd", handle->view_window)
      .Value("arguments", engine->arguments)
      .Write();
  // The application draws its first frame on its own once it runs.
  standin::RequestFrame(*handle);
  return handle;
}

void FlutterDesktopViewControllerDestroy(FlutterDesktopViewControllerRef controller) {
  constexpr const char* kCall = ENGINE_FN(FlutterDesktopViewControllerDestroy);
  bool valid = false;
  // An already destroyed controller is reported as a double destroy here and skips CheckCallOn, so
  // one mistake is not reported a second time in other words.
  if (standin::FindHandle(controller, HandleKind::kController).state ==
      standin::HandleState::kDestroyed) {
    standin::ViolationLine(standin::breach::kDoubleDestroy, kCall)
        .Handle("controller", controller)
        .Write();
  } else {
    valid = standin::CheckCallOn(kCall, controller, HandleKind::kController);
  }
  TraceLine line(kCall);
  line.Handle("controller", controller).Flag("valid", valid);
  if (!valid) {
    line.Write();
    return;
  }
  // Written before anything is taken down, so view_window_alive tells whether something else had
  // destroyed the window before the controller's turn came.
  line.Handle("view_hwnd", controller->view_window)
      .Flag("view_window_alive",
            controller->view_window != nullptr && IsWindow(controller->view_window))
      .Write();
  standin::CheckEngineTeardown(kCall, *controller->engine);
  // Both handles are retired before the window goes, so a call made with either of them while the
  // window is being destroyed already counts as a call on a dead handle.
  standin::MarkHandleDestroyed(controller);
  standin::MarkHandleDestroyed(&controller->view);
  standin::DestroyViewWindow(*controller);
  // The release hands the engine to ShutDownEngine, which deletes it. Without the release,
  // deleting the controller on the next line would delete the engine a second time.
  ShutDownEngine(controller->engine.release());
  delete controller;
}

FlutterDesktopViewRef FlutterDesktopViewControllerGetView(
    FlutterDesktopViewControllerRef controller) {
  const bool valid = standin::CheckCallOn(ENGINE_FN(FlutterDesktopViewControllerGetView),
                                          controller, HandleKind::kController);
  // The view lives inside the controller, so the pointer stays the same for the controller's life
  // and is not the caller's to free.
  FlutterDesktopViewRef view = valid ? &controller->view : nullptr;
  TraceLine(ENGINE_FN(FlutterDesktopViewControllerGetView))
      .Handle("controller", controller)
      .Flag("valid", valid)
      .Handle("view", view)
      .Write();
  return view;
}

void FlutterDesktopViewControllerForceRedraw(FlutterDesktopViewControllerRef controller) {
  const bool valid = standin::CheckCallOn(ENGINE_FN(FlutterDesktopViewControllerForceRedraw),
                                          controller, HandleKind::kController);
  TraceLine(ENGINE_FN(FlutterDesktopViewControllerForceRedraw))
      .Handle("controller", controller)
      .Flag("valid", valid)
      .Write();
  if (valid) {
    standin::RequestFrame(*controller);
  }
}

bool FlutterDesktopViewControllerHandleTopLevelWindowProc(
    FlutterDesktopViewControllerRef controller, HWND hwnd, UINT message, WPARAM wparam,
    LPARAM lparam, LRESULT* result) {
  const bool valid =
      standin::CheckCallOn(ENGINE_FN(FlutterDesktopViewControllerHandleTopLevelWindowProc),
                           controller, HandleKind::kController);
  LRESULT consumed_result = 0;
  bool consumed = false;
  if (valid) {
    // The message number alone decides whether the message is consumed; the window and both
    // parameters are merely traced.
    if (const std::optional<LRESULT> found = standin::ConsumedMessageResult(message)) {
      consumed = true;
      consumed_result = *found;
    }
  }
  // The caller may pass no result pointer. When the message is not consumed, the caller's value is
  // left untouched.
  if (consumed && result != nullptr) {
    *result = consumed_result;
  }
  TraceLine line(ENGINE_FN(FlutterDesktopViewControllerHandleTopLevelWindowProc));
  // The casts to a signed type make large unsigned values negative: in a 64-bit process, a wparam
  // with all bits set is traced as -1.
  line.Handle("controller", controller)
      .Flag("valid", valid)
      .Handle("hwnd", hwnd)
      .Integer("message", message)
      .Integer("wparam", static_cast<int64_t>(wparam))
      .Integer("lparam", static_cast<int64_t>(lparam))
      .Flag("consumed", consumed);
  if (consumed) {
    line.Integer("result", static_cast<int64_t>(consumed_result));
  }
  line.Write();
  return consumed;
}

HWND FlutterDesktopViewGetHWND(FlutterDesktopViewRef view) {
  const bool valid =
      standin::CheckCallOn(ENGINE_FN(FlutterDesktopViewGetHWND), view, HandleKind::kView);
  // The view is dereferenced only after the check has passed, since a retired handle may point at
  // freed memory.
  HWND window = valid ? view->controller->view_window : nullptr;
  TraceLine(ENGINE_FN(FlutterDesktopViewGetHWND))
      .Handle("view", view)
      .Flag("valid", valid)
      .Handle("hwnd", window)
      .Write();
  return window;
}

bool FlutterDesktopMessengerSend(FlutterDesktopMessengerRef messenger, const char* channel,
                                 const uint8_t* message, size_t message_size) {
  const bool valid = standin::CheckCallOn(ENGINE_FN(FlutterDesktopMessengerSend), messenger,
                                          HandleKind::kMessenger);
  const bool fail = standin::SwitchOn(L"VELUNOR_STANDIN_FAIL_SEND");
  // A null channel, a bad messenger or the failure switch each prevent delivery, but the message
  // is still decoded and traced with delivered set to false.
  const bool delivered = valid && channel != nullptr && !fail;
  const std::optional<standin::DecodedMethodCall> call =
      standin::DecodeMethodCall(message, message_size);

  // Skips the JSON conversion when nothing is being traced. The bookkeeping below stands outside
  // this block, so the view shows the same with tracing off.
  if (standin::TraceEnabled()) {
    TraceLine line(ENGINE_FN(FlutterDesktopMessengerSend));
    line.Handle("messenger", messenger).Flag("valid", valid);
    AddChannel(line, channel);
    line.Integer("size", static_cast<int64_t>(message_size));
    if (call) {
      line.Text("method", call->method).Value("args", standin::ToJsonValue(call->arguments));
    } else {
      line.Flag("malformed", true);
    }
    line.Flag("delivered", delivered).Integer("time_us", PerformanceCounterMicroseconds()).Write();
  }

  // The delivered test has to stay first: it guarantees a non-null channel, and building a
  // string_view from null is undefined.
  if (delivered && call && std::string_view(channel) == kDropChannel) {
    RememberEvent(*messenger->engine, messenger->engine->drop_events,
                  call->method + " " + standin::JsonPreview(call->arguments, kShownArgumentLength));
  }
  // Unlike on the drop channel, a message that cannot be decoded is remembered here too, with a
  // fixed text in place of its method and arguments.
  if (delivered && std::string_view(channel) == kMediaChannel) {
    RememberEvent(
        *messenger->engine, messenger->engine->media_events,
        call ? call->method + " " + standin::JsonPreview(call->arguments, kShownArgumentLength)
             : std::string("(malformed message)"));
  }
  // Other methods on this channel are reported as delivered but change nothing in the engine.
  if (delivered && call && std::string_view(channel) == kOpenChannel &&
      call->method == kOpenFilesMethod) {
    RememberOpenedItems(*messenger->engine, call->arguments);
  }
  return delivered;
}

void FlutterDesktopMessengerSetCallback(FlutterDesktopMessengerRef messenger, const char* channel,
                                        FlutterDesktopMessageCallback callback, void* user_data) {
  const bool valid = standin::CheckCallOn(ENGINE_FN(FlutterDesktopMessengerSetCallback), messenger,
                                          HandleKind::kMessenger);
  TraceLine line(ENGINE_FN(FlutterDesktopMessengerSetCallback));
  line.Handle("messenger", messenger).Flag("valid", valid);
  AddChannel(line, channel);
  line.Flag("callback", callback != nullptr).Write();
  // Comes after the trace line, so a refused call is recorded as well.
  if (!valid || channel == nullptr) return;
  FlutterDesktopEngine& engine = *messenger->engine;
  if (callback == nullptr) {
    // A null callback unregisters the channel; erasing a channel that has no handler does nothing.
    engine.handlers.erase(channel);
    return;
  }
  engine.handlers[channel] = MessageHandler{callback, user_data};
  // The application starts talking once the host listens.
  if (std::string_view(channel) == kMediaChannel && engine.controller != nullptr) {
    for (std::vector<uint8_t>& message : standin::ReadMediaScript()) {
      engine.scripted_media_messages.push_back(std::move(message));
    }
    // One request is made however many messages were queued, and none for an empty queue.
    if (!engine.scripted_media_messages.empty()) {
      standin::RequestScriptedMediaMessage(*engine.controller);
    }
  }
}

void FlutterDesktopMessengerSendResponse(FlutterDesktopMessengerRef messenger,
                                         const FlutterDesktopMessageResponseHandle* handle,
                                         const uint8_t* data, size_t data_length) {
  constexpr const char* kCall = ENGINE_FN(FlutterDesktopMessengerSendResponse);
  // Starts as the verdict on the messenger and is narrowed below by the response handle, so the
  // trace's valid field covers both.
  bool valid = standin::CheckCallOn(kCall, messenger, HandleKind::kMessenger);
  standin::ResponseAnswer answer;
  if (valid) {
    // Runs only for a valid messenger, since it reaches the engine through it. A handle that was
    // answered before and one the engine does not know come back as different outcomes.
    answer = standin::AnswerResponse(*messenger->engine, handle);
    if (answer.outcome != standin::ResponseOutcome::kAnswered) {
      valid = false;
      const bool twice = answer.outcome == standin::ResponseOutcome::kAlreadyAnswered;
      TraceLine violation = standin::ViolationLine(
          twice ? standin::breach::kResponseAnsweredTwice : standin::breach::kResponseUnknown,
          kCall);
      violation.Handle("response_handle", handle);
      // The channel and the message number are added just for a repeated answer; for an unknown
      // handle there is no message to name.
      if (twice) {
        violation.Text("channel", answer.channel)
            .Integer("message", static_cast<int64_t>(answer.serial));
      }
      violation.Write();
    }
  }
  TraceLine line(kCall);
  line.Handle("messenger", messenger).Flag("valid", valid).Handle("response_handle", handle);
  if (valid) {
    line.Text("channel", answer.channel).Integer("message", static_cast<int64_t>(answer.serial));
  }
  line.Integer("size", static_cast<int64_t>(data_length));
  // The reply is decoded into the trace even when the call is invalid, so a breach can be matched
  // with the bytes that were sent.
  AddReply(line, data, data_length);
  line.Write();
  if (valid && answer.channel == kMediaChannel) {
    const std::optional<standin::DecodedReply> reply =
        standin::DecodeReplyEnvelope(data, data_length);
    // The number is that of the answered message, so the view can pair the two: a reply to message
    // 3 starts with "reply 3: ", followed by success, an error code with its message, or one of
    // the fixed texts.
    std::string shown = "reply " + std::to_string(answer.serial) + ": ";
    if (!reply) {
      shown += "(malformed)";
    } else if (reply->kind == standin::DecodedReply::Kind::kSuccess) {
      shown += "success " + standin::JsonPreview(reply->result, kShownArgumentLength);
    } else if (reply->kind == standin::DecodedReply::Kind::kError) {
      shown += "error " + reply->error_code + " " +
               standin::JsonPreview(reply->error_message, kShownArgumentLength);
    } else {
      shown += "not implemented";
    }
    RememberEvent(*messenger->engine, messenger->engine->media_events, std::move(shown));
  }
}

UINT FlutterDesktopGetDpiForMonitor(intptr_t monitor) {
  // The result is ignored on purpose of the return type: this function has no failure value, so a
  // call from the wrong thread still gets a DPI.
  standin::CheckCallThread(ENGINE_FN(FlutterDesktopGetDpiForMonitor));
  // 96 is Windows' DPI at 100 percent scaling. It stays in force when there is no override and the
  // system rejects the monitor handle or reports 0.
  UINT dpi = 96;
  const char* source = "default";
  if (const std::optional<UINT> forced = standin::DpiOverride()) {
    dpi = *forced;
    source = "switch";
  } else {
    UINT x = 0;
    UINT y = 0;
    if (GetDpiForMonitor(reinterpret_cast<HMONITOR>(monitor), MDT_EFFECTIVE_DPI, &x, &y) == S_OK &&
        x != 0) {
      // Using x alone is enough, because the effective DPI is the same on both axes; a monitor at
      // 150 percent gives 144.
      dpi = x;
      source = "monitor";
    }
  }
  TraceLine(ENGINE_FN(FlutterDesktopGetDpiForMonitor))
      .Integer("monitor", static_cast<int64_t>(monitor))
      .Integer("dpi", dpi)
      .Text("source", source)
      .Write();
  return dpi;
}

void FlutterDesktopResyncOutputStreams(void) {
  // The call has no effect beyond the thread check and its trace line.
  standin::CheckCallThread(ENGINE_FN(FlutterDesktopResyncOutputStreams));
  TraceLine(ENGINE_FN(FlutterDesktopResyncOutputStreams)).Write();
}

void VelunorStandinTrace(const char* json_object) {
  // Looks at the first character alone, so an object with a leading space is dropped, and the rest
  // of the text is not checked here.
  if (json_object == nullptr || *json_object != '{') {
    return;
  }
  standin::WriteTraceText(json_object);
}

const char* VelunorStandinRegistrarPluginName(FlutterDesktopPluginRegistrarRef registrar) {
  // Stands for the registrar's own functions, which a plugin calls.
  if (!standin::CheckCallOn(ENGINE_FN(VelunorStandinRegistrarPluginName), registrar,
                            HandleKind::kRegistrar)) {
    return nullptr;
  }
  // Points into the registrar's own string, so it is valid until the engine that owns the
  // registrar shuts down. A caller that needs the name longer has to copy it.
  return registrar->plugin_name.c_str();
}

void VelunorStandinTracePluginRegistration(const char* function, const char* plugin,
                                           FlutterDesktopPluginRegistrarRef registrar) {
  // Goes through the checked function, so a dead registrar is reported as a breach and yields a
  // null owner. Tracing the owner beside the given plugin name shows when a plugin was registered
  // with another plugin's registrar.
  const char* owner = VelunorStandinRegistrarPluginName(registrar);
  TraceLine line(function != nullptr ? function : "");
  line.Text("plugin", plugin != nullptr ? plugin : "").Handle("registrar", registrar);
  if (owner != nullptr) {
    line.Text("registrar_plugin", owner);
  } else {
    line.Null("registrar_plugin");
  }
  line.Write();
}

bool VelunorStandinDeliverMessage(FlutterDesktopEngineRef engine, const char* channel,
                                  const uint8_t* message, size_t message_size) {
  TraceLine line(standin::kDeliverMessageTrace);
  line.Handle("engine", engine);
  AddChannel(line, channel);
  line.Integer("size", static_cast<int64_t>(message_size));
  if (const std::optional<standin::DecodedMethodCall> call =
          standin::DecodeMethodCall(message, message_size)) {
    line.Text("method", call->method).Value("args", standin::ToJsonValue(call->arguments));
  } else {
    line.Flag("malformed", true);
  }
  // Looks up the state without CheckCallOn, so delivering to an engine that is gone is no breach;
  // it ends as an unhandled message.
  const bool live =
      standin::FindHandle(engine, HandleKind::kEngine).state == standin::HandleState::kLive;
  MessageHandler handler;
  if (live && channel != nullptr) {
    const auto found = engine->handlers.find(channel);
    // Copied out of the map, so a callback that replaces or removes the handler of its own channel
    // does not pull the entry away during the call.
    if (found != engine->handlers.end()) handler = found->second;
  }
  // A dead engine, a null channel and a channel without a handler all arrive here, and the trace
  // line is the same handled=false for the three.
  if (handler.callback == nullptr) {
    line.Flag("handled", false).Write();
    return false;
  }
  // Created once a handler is known, since it is the handler's side that passes it back to
  // FlutterDesktopMessengerSendResponse, where it may be answered once.
  const FlutterDesktopMessageResponseHandle* response =
      standin::NewResponseHandle(*engine, channel);
  // Written before the callback runs, so this delivery comes ahead of the trace lines of calls the
  // handler makes, such as an immediate response.
  line.Flag("handled", true)
      .Handle("response_handle", response)
      .Integer("message", static_cast<int64_t>(response->serial))
      .Write();
  // The bytes are the caller's; the handler sees them only during its call.
  const FlutterDesktopMessage delivered{sizeof(FlutterDesktopMessage), channel, message,
                                        message_size, response};
  handler.callback(&engine->messenger, &delivered, handler.user_data);
  // True means that the handler was called, not that it answered; the answer arrives through
  // FlutterDesktopMessengerSendResponse.
  return true;
}

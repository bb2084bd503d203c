// One engine instance started from an EngineProject, with its messenger and
// its plugin registrars.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/binary_messenger.h"
#include "engine/engine_handles.h"
#include "engine/engine_project.h"
#include "engine/flutter_desktop_api.h"
#include "engine/plugin_registry.h"

namespace flutter {

class FlutterEngine : public PluginRegistry {
 public:
  // Creates the engine at once; running() tells whether the engine library
  // accepted the bundle. The engine is shut down with this object unless it
  // was handed to a view controller (RelinquishEngine).
  explicit FlutterEngine(const EngineProject& project);
  ~FlutterEngine() override;

  FlutterEngine(const FlutterEngine&) = delete;
  FlutterEngine& operator=(const FlutterEngine&) = delete;

  // Null while the engine is not running.
  BinaryMessenger* messenger();
  void ReloadSystemFonts();
  // The callable runs once, after the next frame the engine renders.
  void SetNextFrameCallback(std::function<void()> callback);
  FlutterDesktopPluginRegistrarRef GetRegistrarForPlugin(const std::string& plugin_name) override;
  bool running() const { return engine_ != nullptr; }

  FlutterDesktopEngineRef engine_handle() const { return engine_; }
  // For handing the engine to FlutterDesktopViewControllerCreate, which owns
  // it from then on whatever it returns: this object never destroys it, and
  // keeps using the handle only while that controller lives.
  [[nodiscard]] FlutterDesktopEngineRef RelinquishEngine() noexcept;

 private:
  static void OnNextFrame(void* user_data) noexcept;

  FlutterDesktopEngineRef engine_ = nullptr;
  // Owns engine_ until it is handed to a view controller.
  UniqueEngineHandle owned_engine_;
  std::unique_ptr<BinaryMessenger> messenger_;
  std::function<void()> next_frame_callback_;
};

}  // namespace flutter

#include "engine/flutter_engine.h"

#include <iostream>
#include <utility>

#include "engine/engine_messenger.h"

namespace flutter {

FlutterEngine::FlutterEngine(const EngineProject& project) {
  {
    // The record's argument array lives only for the creation call.
    const EngineCreationRecord record(project);
    owned_engine_.reset(FlutterDesktopEngineCreate(record.get()));
  }
  engine_ = owned_engine_.get();
  if (engine_ != nullptr) {
    messenger_ = std::make_unique<EngineMessenger>(FlutterDesktopEngineGetMessenger(engine_));
  }
}

FlutterEngine::~FlutterEngine() = default;

FlutterDesktopEngineRef FlutterEngine::RelinquishEngine() noexcept {
  return owned_engine_.release();
}

BinaryMessenger* FlutterEngine::messenger() { return messenger_.get(); }

void FlutterEngine::ReloadSystemFonts() {
  if (engine_ != nullptr) {
    FlutterDesktopEngineReloadSystemFonts(engine_);
  }
}

void FlutterEngine::SetNextFrameCallback(std::function<void()> callback) {
  if (engine_ == nullptr) {
    return;
  }
  next_frame_callback_ = std::move(callback);
  FlutterDesktopEngineSetNextFrameCallback(engine_, &FlutterEngine::OnNextFrame, this);
}

FlutterDesktopPluginRegistrarRef FlutterEngine::GetRegistrarForPlugin(
    const std::string& plugin_name) {
  if (engine_ == nullptr) {
    // The client layer's established wording: here an engine "runs" from its
    // creation with a loadable bundle; there is no separate Run call.
    std::cerr << "Cannot get plugin registrar on an engine that isn't running; call Run first."
              << std::endl;
    return nullptr;
  }
  return FlutterDesktopEngineGetPluginRegistrar(engine_, plugin_name.c_str());
}

void FlutterEngine::OnNextFrame(void* user_data) noexcept {
  auto* engine = static_cast<FlutterEngine*>(user_data);
  // Moved out first so the callable is discarded even if it sets a new one.
  std::function<void()> callback = std::move(engine->next_frame_callback_);
  engine->next_frame_callback_ = nullptr;
  if (callback) {
    callback();
  }
}

}  // namespace flutter

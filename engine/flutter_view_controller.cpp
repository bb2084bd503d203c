#include "engine/flutter_view_controller.h"

#include <iostream>
#include <string>

#include "win32/utf8_conversion.h"

namespace flutter {

FlutterViewController::FlutterViewController(int width, int height, const EngineProject& project) {
  auto engine = std::make_unique<FlutterEngine>(project);
  if (!engine->running()) {
    // A view controller must never be handed a null engine.
    std::cerr << "Failed to start the engine: the bundle could not be loaded from "
              << Utf16ToUtf8(project.assets_directory) << std::endl;
    return;
  }
  // From this call on the engine belongs to the view controller, whatever
  // the call returns: after a failure the engine library has already shut it
  // down, so no wrapper may keep the handle.
  controller_.reset(FlutterDesktopViewControllerCreate(width, height, engine->RelinquishEngine()));
  if (!controller_) {
    std::cerr << "Failed to create view controller." << std::endl;
    return;
  }
  engine_ = std::move(engine);
  view_ = std::make_unique<FlutterView>(FlutterDesktopViewControllerGetView(controller_.get()));
}

void FlutterViewController::ForceRedraw() {
  if (controller_) {
    FlutterDesktopViewControllerForceRedraw(controller_.get());
  }
}

std::optional<LRESULT> FlutterViewController::HandleTopLevelWindowProc(HWND window, UINT message,
                                                                       WPARAM wparam,
                                                                       LPARAM lparam) {
  if (!controller_) {
    return std::nullopt;
  }
  LRESULT result = 0;
  if (FlutterDesktopViewControllerHandleTopLevelWindowProc(controller_.get(), window, message,
                                                           wparam, lparam, &result)) {
    return result;
  }
  return std::nullopt;
}

}  // namespace flutter

// Creates an engine and hands it to a view controller for a size; owns the
// controller, which owns the engine, until destroyed.
#pragma once

#include <memory>
#include <optional>

#include "engine/engine_handles.h"
#include "engine/engine_project.h"
#include "engine/flutter_desktop_api.h"
#include "engine/flutter_engine.h"
#include "engine/flutter_view.h"
#include "engine/plugin_registry.h"

namespace flutter {

class FlutterViewController {
 public:
  // When the engine cannot be started, or the view controller cannot be
  // created (which takes the engine down with it), engine() and view() are
  // null. Each failure writes one line to the standard error stream.
  FlutterViewController(int width, int height, const EngineProject& project);
  // The controller goes first and takes its engine with it; the wrappers
  // follow (members are destroyed in reverse order).
  ~FlutterViewController() = default;

  FlutterViewController(const FlutterViewController&) = delete;
  FlutterViewController& operator=(const FlutterViewController&) = delete;

  FlutterEngine* engine() const { return engine_.get(); }
  FlutterView* view() const { return view_.get(); }

  void ForceRedraw();
  // The engine's result when it consumed the message, otherwise nothing.
  std::optional<LRESULT> HandleTopLevelWindowProc(HWND window, UINT message, WPARAM wparam,
                                                  LPARAM lparam);

 private:
  std::unique_ptr<FlutterEngine> engine_;
  std::unique_ptr<FlutterView> view_;
  UniqueViewControllerHandle controller_;
};

}  // namespace flutter

// Owners of the engine library's handles.
#pragma once

#include "engine/flutter_desktop_api.h"
#include "win32/unique_handle.h"

struct EngineHandleTraits {
  using Handle = FlutterDesktopEngineRef;
  static Handle None() noexcept { return nullptr; }
  static void Close(Handle engine) noexcept { FlutterDesktopEngineDestroy(engine); }
};
// An engine never handed to a view controller. Handing it over releases it
// first: the controller's creation owns it even when it fails.
using UniqueEngineHandle = UniqueHandle<EngineHandleTraits>;

struct ViewControllerHandleTraits {
  using Handle = FlutterDesktopViewControllerRef;
  static Handle None() noexcept { return nullptr; }
  static void Close(Handle controller) noexcept { FlutterDesktopViewControllerDestroy(controller); }
};
// A view controller, destroyed together with the engine it owns.
using UniqueViewControllerHandle = UniqueHandle<ViewControllerHandleTraits>;

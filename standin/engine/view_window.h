// The stand-in's view: a child window that shows what the application would
// show, and renders frames on its own schedule rather than on WM_PAINT.
#pragma once

#include <windows.h>

#include "standin/engine/engine_objects.h"

namespace standin {

// Creates the view window (and its parking parent) for the controller.
bool CreateViewWindow(FlutterDesktopViewController& controller, int width, int height);

// Destroys the view window if it still exists, and the parking window.
void DestroyViewWindow(FlutterDesktopViewController& controller);

// Makes a frame follow soon, through a message posted to the view window.
void RequestFrame(FlutterDesktopViewController& controller);

// Makes the application send its next scripted call on "desktop_media" soon,
// through a message posted to the view window; each call posts the next.
void RequestScriptedMediaMessage(FlutterDesktopViewController& controller);

}  // namespace standin

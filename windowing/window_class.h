// The top-level window's class name and the application icon's resource
// identifier. The resource script includes this file too, so it holds only
// what the resource compiler can read outside C++.
#pragma once

#define VELUNOR_APPLICATION_ICON_ID 101

#ifndef RC_INVOKED
inline constexpr wchar_t kWindowClassName[] = L"FLUTTER_RUNNER_WIN32_WINDOW";
inline constexpr int kApplicationIconId = VELUNOR_APPLICATION_ICON_ID;
#endif

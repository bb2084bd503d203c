// The resource identifiers of the taskbar thumbnail buttons' icons and their
// tooltips. The resource script includes this file too, so it holds only
// what the resource compiler can read outside C++.
#pragma once

#define VELUNOR_MEDIA_PREVIOUS_ICON_ID 111
#define VELUNOR_MEDIA_PLAY_ICON_ID 112
#define VELUNOR_MEDIA_PAUSE_ICON_ID 113
#define VELUNOR_MEDIA_NEXT_ICON_ID 114

#ifndef RC_INVOKED
inline constexpr int kPreviousIconId = VELUNOR_MEDIA_PREVIOUS_ICON_ID;
inline constexpr int kPlayIconId = VELUNOR_MEDIA_PLAY_ICON_ID;
inline constexpr int kPauseIconId = VELUNOR_MEDIA_PAUSE_ICON_ID;
inline constexpr int kNextIconId = VELUNOR_MEDIA_NEXT_ICON_ID;

inline constexpr wchar_t kPreviousTooltip[] = L"Previous";
inline constexpr wchar_t kPlayTooltip[] = L"Play";
inline constexpr wchar_t kPauseTooltip[] = L"Pause";
inline constexpr wchar_t kNextTooltip[] = L"Next";
#endif

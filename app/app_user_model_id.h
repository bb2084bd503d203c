// The player's AppUserModelID: the taskbar, pinning, jump lists and the
// system's media overlay group and name the player's windows by it. The
// installer's Start-menu shortcut carries the same ID (packaging/build-msi.sh
// reads it from here), so a pinned player and a running one are one button.
#pragma once

#define VELUNOR_APP_USER_MODEL_ID "Velunor.Player"

inline constexpr wchar_t kAppUserModelId[] = L"" VELUNOR_APP_USER_MODEL_ID;

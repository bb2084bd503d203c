// The class of the open verb's drop target, which the player serves as a
// local COM server. The installer registers it from this line (read by
// packaging/build-msi.sh), with the verb; the tests read it here too.
#pragma once

inline constexpr wchar_t kOpenVerbClassId[] = L"{FCCB0BDE-A9F5-4290-A4B2-452FCAB9306A}";

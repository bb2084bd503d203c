// A program that does nothing: it starts and ends at once. Its life is the
// floor no launch can beat here (process creation, the system's own
// libraries, the end). Built twice: once bare, and once binding every
// library the player binds through its import table (the engine, the plugins
// and the system's), which adds what mapping and initialising them costs.
#include <windows.h>

#ifdef VELUNOR_BIND_PLAYER_LIBRARIES
#include "bench/wine/player_libraries.h"
#endif

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
#ifdef VELUNOR_BIND_PLAYER_LIBRARIES
  (void)kPlayerLibraries[0];
#endif
  return 0;
}

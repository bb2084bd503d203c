// The engine's rules as a host can break them: each check writes one
// contract violation line to the trace for a breach and says whether the
// call may go on. A call that breaks a rule does nothing else, as far as the
// stand-in can help it.
#pragma once

#include <string_view>

#include "standin/engine/engine_objects.h"
#include "standin/engine/trace_log.h"

namespace standin {

// A contract violation line: the breach and the engine function that broke
// the rule; callers add what identifies the object, then Write().
TraceLine ViolationLine(std::string_view breach, std::string_view call);

// A call that names no handle: from the user-interface thread of a live
// engine when there is one.
bool CheckCallThread(std::string_view call);

// A call on a handle: one handed out, not destroyed, and called on its
// engine's user-interface thread.
bool CheckCallOn(std::string_view call, const void* handle, HandleKind kind);

// What must be undone before the engine shuts down: every message handler
// removed and every message answered. Each one left is a violation of the
// call that shuts the engine down.
void CheckEngineTeardown(std::string_view call, FlutterDesktopEngine& engine);

}  // namespace standin

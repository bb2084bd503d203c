/*
 * Checks host calls against the handle table and writes a violation line for each breach found.
 * CheckCallOn judges a call by its handle, CheckCallThread judges one without a handle by the
 * threads of the live engines, and CheckEngineTeardown reports what an engine still holds. The
 * first two return false after a breach so that the caller can stop, while the teardown check only
 * reports.
 */
#include "standin/engine/contract_checks.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "standin/engine/message_responses.h"
#include "standin/engine/trace_names.h"

namespace standin {
namespace {

const char* KindName(HandleKind kind) {
  switch (kind) {
    case HandleKind::kEngine:
      return "engine";
    case HandleKind::kMessenger:
      return "messenger";
    case HandleKind::kRegistrar:
      return "registrar";
    case HandleKind::kController:
      return "controller";
    case HandleKind::kView:
      return "view";
  }
  return "unknown";
}

void WriteWrongThread(std::string_view call, DWORD ui_thread) {
  ViolationLine(breach::kWrongThread, call)
      .Integer("thread", GetCurrentThreadId())
      .Integer("ui_thread", ui_thread)
      .Write();
}

}  // namespace

TraceLine ViolationLine(std::string_view breach, std::string_view call) {
  TraceLine line(kContractViolationTrace);
  line.Text("breach", breach).Text("call", call);
  return line;
}

// With no live engine, any thread passes. With several, the thread of any one of them is enough,
// and a breach reports just the first thread in the list as ui_thread.
bool CheckCallThread(std::string_view call) {
  const std::vector<DWORD> threads = LiveEngineThreads();
  if (threads.empty() ||
      std::find(threads.begin(), threads.end(), GetCurrentThreadId()) != threads.end()) {
    return true;
  }
  WriteWrongThread(call, threads.front());
  return false;
}

// The state is judged before the thread, so a destroyed handle used on the wrong thread gives one
// call_after_destroy line and no wrong_thread line.
bool CheckCallOn(std::string_view call, const void* handle, HandleKind kind) {
  const HandleLookup found = FindHandle(handle, kind);
  if (found.state == HandleState::kLive) {
    if (found.thread == GetCurrentThreadId()) return true;
    WriteWrongThread(call, found.thread);
    return false;
  }
  const char* breach =
      found.state == HandleState::kDestroyed ? breach::kCallAfterDestroy : breach::kUnknownHandle;
  // The kind written is the one the call expected; a handle recorded under another kind is
  // reported as unknown.
  ViolationLine(breach, call).Text("kind", KindName(kind)).Handle("handle", handle).Write();
  return false;
}

void CheckEngineTeardown(std::string_view call, FlutterDesktopEngine& engine) {
  // Writes one line per channel and leaves the handlers in place.
  for (const auto& [channel, handler] : engine.handlers) {
    (void)handler;
    ViolationLine(breach::kHandlerLeftSet, call)
        .Handle("engine", &engine)
        .Text("channel", channel)
        .Write();
  }
  for (const ResponseAnswer& open : AbandonResponses(engine)) {
    ViolationLine(breach::kResponseNeverAnswered, call)
        .Handle("engine", &engine)
        .Text("channel", open.channel)
        .Integer("message", static_cast<int64_t>(open.serial))
        .Write();
  }
}

}  // namespace standin

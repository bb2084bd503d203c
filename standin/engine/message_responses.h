// The response handles of messages the application sent to the host's
// handlers. Every handle stays known for the rest of the process, so a
// second answer, or an answer with a handle never issued, is told apart.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/flutter_desktop_api.h"
#include "standin/engine/engine_objects.h"

struct FlutterDesktopMessageResponseHandle {
  // FlutterDesktopEngine::id of the engine that issued it.
  uint64_t engine_id;
  std::string channel;
  // Numbers the messages in the trace, from 1.
  uint64_t serial;
  bool answered = false;
  // The engine shut down before the message was answered.
  bool abandoned = false;
};

namespace standin {

// A fresh handle for one message on the engine's channel.
const FlutterDesktopMessageResponseHandle* NewResponseHandle(const FlutterDesktopEngine& engine,
                                                             const std::string& channel);

enum class ResponseOutcome {
  kAnswered,
  kAlreadyAnswered,
  // Never issued, of another engine, or its engine is gone.
  kUnknown,
};

struct ResponseAnswer {
  ResponseOutcome outcome = ResponseOutcome::kUnknown;
  std::string channel;
  uint64_t serial = 0;
};

// Records the answer to a handle that the engine issued.
ResponseAnswer AnswerResponse(const FlutterDesktopEngine& engine,
                              const FlutterDesktopMessageResponseHandle* handle);

// The engine's handles still unanswered, now abandoned; at its shutdown.
std::vector<ResponseAnswer> AbandonResponses(const FlutterDesktopEngine& engine);

}  // namespace standin

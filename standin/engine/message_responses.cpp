/*
 * Keeps one process-wide table of response handles, shared by all engines and guarded by its
 * mutex. NewResponseHandle adds an entry, AnswerResponse marks it answered, and AbandonResponses
 * marks an engine's unanswered entries at shutdown. Entries are marked rather than erased, which
 * is what lets a late or repeated answer be recognised.
 */
#include "standin/engine/message_responses.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace standin {
namespace {

struct ResponseTable {
  std::mutex lock;
  // Never shrinks: an address is never reused for another handle.
  std::unordered_map<const FlutterDesktopMessageResponseHandle*,
                     std::unique_ptr<FlutterDesktopMessageResponseHandle>>
      handles;
  // Counts across all engines, so a serial is unique in the process.
  uint64_t issued = 0;
};

ResponseTable& Table() {
  static ResponseTable table;
  return table;
}

}  // namespace

const FlutterDesktopMessageResponseHandle* NewResponseHandle(const FlutterDesktopEngine& engine,
                                                             const std::string& channel) {
  ResponseTable& table = Table();
  const std::lock_guard<std::mutex> guard(table.lock);
  auto handle = std::make_unique<FlutterDesktopMessageResponseHandle>(
      FlutterDesktopMessageResponseHandle{engine.id, channel, ++table.issued});
  // Taken before ownership moves into the map; the object itself stays at the same address.
  const FlutterDesktopMessageResponseHandle* key = handle.get();
  table.handles.emplace(key, std::move(handle));
  return key;
}

ResponseAnswer AnswerResponse(const FlutterDesktopEngine& engine,
                              const FlutterDesktopMessageResponseHandle* handle) {
  ResponseTable& table = Table();
  const std::lock_guard<std::mutex> guard(table.lock);
  // The pointer is only compared as a key here and is not dereferenced unless found, so a caller
  // may pass one that was not issued.
  const auto found = table.handles.find(handle);
  if (found == table.handles.end()) return {};
  FlutterDesktopMessageResponseHandle& response = *found->second;
  // Channel and serial are filled in even for kUnknown. A serial of 0 therefore means the handle
  // is not in the table, since issued serials start at 1.
  ResponseAnswer answer{ResponseOutcome::kUnknown, response.channel, response.serial};
  if (response.engine_id != engine.id || response.abandoned) return answer;
  // Reads the flag before it is set below: the first answer gives kAnswered, a second one
  // kAlreadyAnswered.
  answer.outcome =
      response.answered ? ResponseOutcome::kAlreadyAnswered : ResponseOutcome::kAnswered;
  response.answered = true;
  return answer;
}

std::vector<ResponseAnswer> AbandonResponses(const FlutterDesktopEngine& engine) {
  ResponseTable& table = Table();
  const std::lock_guard<std::mutex> guard(table.lock);
  std::vector<ResponseAnswer> abandoned;
  for (auto& [key, response] : table.handles) {
    (void)key;
    if (response->engine_id != engine.id || response->answered || response->abandoned) continue;
    response->abandoned = true;
    abandoned.push_back({ResponseOutcome::kUnknown, response->channel, response->serial});
  }
  // The hash map iterates in no useful order; sorting by serial gives the order of issue.
  std::sort(abandoned.begin(), abandoned.end(),
            [](const ResponseAnswer& a, const ResponseAnswer& b) { return a.serial < b.serial; });
  return abandoned;
}

}  // namespace standin

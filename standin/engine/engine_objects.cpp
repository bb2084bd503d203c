/*
 * Keeps one process-wide table of handles, keyed by address, behind a mutex that each function
 * holds for its whole access. A handle is added as live and later marked destroyed, but its record
 * is never erased, which is how a stale handle can still be recognised. Lookups return copies, so
 * a result can be out of date once the lock is released.
 */
#include "standin/engine/engine_objects.h"

#include <mutex>
#include <unordered_map>

namespace standin {
namespace {

struct HandleRecord {
  HandleKind kind;
  // The thread that made the object: for an engine, its user-interface thread.
  DWORD thread = 0;
  bool destroyed = false;
  bool handed_over = false;
};

struct HandleTable {
  std::mutex lock;
  std::unordered_map<const void*, HandleRecord> records;
};

// The local static is built on first use, and C++ makes that initialization thread-safe.
HandleTable& Table() {
  static HandleTable table;
  return table;
}

}  // namespace

void AddLiveHandle(const void* handle, HandleKind kind) {
  HandleTable& table = Table();
  const std::lock_guard<std::mutex> guard(table.lock);
  // Assignment replaces any old record at a reused address, which clears both its destroyed and
  // handed_over flags.
  table.records[handle] = HandleRecord{kind, GetCurrentThreadId()};
}

void MarkHandleDestroyed(const void* handle) {
  HandleTable& table = Table();
  const std::lock_guard<std::mutex> guard(table.lock);
  const auto found = table.records.find(handle);
  // An address not in the table is ignored, so marking never creates a record.
  if (found != table.records.end()) found->second.destroyed = true;
}

HandleLookup FindHandle(const void* handle, HandleKind kind) {
  if (handle == nullptr) return {};
  HandleTable& table = Table();
  const std::lock_guard<std::mutex> guard(table.lock);
  const auto found = table.records.find(handle);
  // A kind mismatch gives the default result: kUnknown with thread 0. A destroyed handle still
  // reports its thread.
  if (found == table.records.end() || found->second.kind != kind) return {};
  const HandleRecord& record = found->second;
  return {record.destroyed ? HandleState::kDestroyed : HandleState::kLive, record.thread};
}

void MarkEngineHandedOver(const void* engine) {
  HandleTable& table = Table();
  const std::lock_guard<std::mutex> guard(table.lock);
  const auto found = table.records.find(engine);
  if (found != table.records.end()) found->second.handed_over = true;
}

// The answer stays true after the engine is marked destroyed, since that leaves handed_over
// untouched.
bool WasEngineHandedOver(const void* engine) {
  HandleTable& table = Table();
  const std::lock_guard<std::mutex> guard(table.lock);
  const auto found = table.records.find(engine);
  return found != table.records.end() && found->second.kind == HandleKind::kEngine &&
         found->second.handed_over;
}

// Two live engines made on one thread give that thread twice. The order follows the hash map and
// is unspecified.
std::vector<DWORD> LiveEngineThreads() {
  HandleTable& table = Table();
  const std::lock_guard<std::mutex> guard(table.lock);
  std::vector<DWORD> threads;
  for (const auto& [handle, record] : table.records) {
    (void)handle;
    if (record.kind == HandleKind::kEngine && !record.destroyed) {
      threads.push_back(record.thread);
    }
  }
  return threads;
}

}  // namespace standin

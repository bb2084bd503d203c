#include "standin/engine/engine_objects.h"

#include <unordered_map>

namespace standin {
namespace {

std::unordered_map<const void*, HandleKind>& LiveHandles() {
  static std::unordered_map<const void*, HandleKind> handles;
  return handles;
}

}  // namespace

void AddLiveHandle(const void* handle, HandleKind kind) { LiveHandles()[handle] = kind; }

void RemoveLiveHandle(const void* handle) { LiveHandles().erase(handle); }

bool IsLiveHandle(const void* handle, HandleKind kind) {
  if (handle == nullptr) {
    return false;
  }
  const auto found = LiveHandles().find(handle);
  return found != LiveHandles().end() && found->second == kind;
}

}  // namespace standin

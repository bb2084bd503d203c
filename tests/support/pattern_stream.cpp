/*
 * Serves a COM stream of a chosen length whose bytes follow from their offset, so a long stream
 * needs only one 65521-byte table and a reader can check what it got without a copy. Read and Seek
 * share `position_`. Read also passes a gate: a test that made the stream with the gate closed
 * waits in WaitForHeldRead until a read has arrived, then lets it go on with OpenGate.
 */
#include "tests/support/pattern_stream.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// A prime period, so that the pattern does not line up with chunk sizes.
constexpr std::size_t kPeriod = 65521;

// Filled on the first call, which the language guards against several threads at once, and only
// read afterwards.
const std::array<std::byte, kPeriod>& PatternTable() {
  static const std::array<std::byte, kPeriod> table = [] {
    std::array<std::byte, kPeriod> bytes{};
    std::uint32_t state = 0x9E3779B9u;
    for (std::byte& byte : bytes) {
      state = state * 1664525u + 1013904223u;
      // The top byte is used because the low bits of such a generator repeat after short periods.
      byte = static_cast<std::byte>(state >> 24);
    }
    return bytes;
  }();
  return table;
}

}  // namespace

std::byte PatternByte(std::uint64_t offset) { return PatternTable()[offset % kPeriod]; }

// Compares from offset 0 and does not judge the length: an empty string passes.
bool IsPatternPrefix(const std::string& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (static_cast<std::byte>(bytes[i]) != PatternByte(i)) return false;
  }
  return true;
}

ComPtr<PatternStream> PatternStream::Create(std::uint64_t length, bool gate_closed) {
  ComPtr<PatternStream> stream =
      ComPtr<PatternStream>::Adopt(new PatternStream(length, gate_closed));
  IUnknown* marshaler = nullptr;
  // The marshaler is made with the stream as its outer object and lets other apartments use the
  // stream directly instead of through a proxy. If it cannot be made, the stream goes without
  // IMarshal.
  if (SUCCEEDED(::CoCreateFreeThreadedMarshaler(static_cast<IStream*>(stream.get()), &marshaler))) {
    stream->free_threaded_marshaler_ = ComPtr<IUnknown>::Adopt(marshaler);
  }
  return stream;
}

// Both events are manual-reset: an opened gate stays open for later reads, and a held read stays
// recorded even when the test starts waiting after it.
PatternStream::PatternStream(std::uint64_t length, bool gate_closed)
    : length_(length),
      gate_(::CreateEventW(nullptr, TRUE, gate_closed ? FALSE : TRUE, nullptr)),
      read_held_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

void PatternStream::OpenGate() { ::SetEvent(gate_.get()); }

bool PatternStream::WaitForHeldRead(DWORD timeout_ms) {
  return ::WaitForSingleObject(read_held_.get(), timeout_ms) == WAIT_OBJECT_0;
}

HRESULT PatternStream::QueryInterface(REFIID interface_id, void** object) noexcept {
  if (object == nullptr) return E_POINTER;
  if (IsEqualIID(interface_id, IID_IUnknown) || IsEqualIID(interface_id, IID_IStream) ||
      IsEqualIID(interface_id, IID_ISequentialStream)) {
    AddRef();
    *object = static_cast<IStream*>(this);
    return S_OK;
  }
  if (IsEqualIID(interface_id, IID_IMarshal) && free_threaded_marshaler_) {
    return free_threaded_marshaler_->QueryInterface(interface_id, object);
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG PatternStream::AddRef() noexcept {
  return static_cast<ULONG>(::InterlockedIncrement(&reference_count_));
}

ULONG PatternStream::Release() noexcept {
  const LONG count = ::InterlockedDecrement(&reference_count_);
  // The result comes from the local `count`, since the object is gone after the delete.
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

HRESULT PatternStream::Read(void* into, ULONG size, ULONG* read) noexcept {
  if (::WaitForSingleObject(gate_.get(), 0) != WAIT_OBJECT_0) {
    ::SetEvent(read_held_.get());
    ::WaitForSingleObject(gate_.get(), INFINITE);
  }
  const std::uint64_t at = position_.load();
  // The inner min keeps the subtraction from wrapping when Seek went past the end: position 120 of
  // 100 leaves 0 bytes. With 10 bytes left and 64 asked for, 10 are given and S_FALSE is returned.
  const auto count =
      static_cast<ULONG>(std::min<std::uint64_t>(size, length_ - std::min(at, length_)));
  auto* out = static_cast<std::byte*>(into);
  const std::array<std::byte, kPeriod>& table = PatternTable();
  for (ULONG done = 0; done < count;) {
    const std::size_t from = static_cast<std::size_t>((at + done) % kPeriod);
    // Each copy stops where the table ends: 100 bytes from offset 65500 are 21 from its end, then
    // 79 from its start.
    const std::size_t run = std::min<std::size_t>(count - done, kPeriod - from);
    std::memcpy(out + done, table.data() + from, run);
    done += static_cast<ULONG>(run);
  }
  position_ = at + count;
  if (read != nullptr) *read = count;
  return count < size ? S_FALSE : S_OK;
}

HRESULT PatternStream::Write(const void*, ULONG, ULONG*) noexcept { return STG_E_ACCESSDENIED; }

HRESULT PatternStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) noexcept {
  std::int64_t base = 0;
  if (origin == STREAM_SEEK_CUR) base = static_cast<std::int64_t>(position_.load());
  if (origin == STREAM_SEEK_END) base = static_cast<std::int64_t>(length_);
  const std::int64_t target = base + move.QuadPart;
  // Refused before `position_` changes; a target past the end is accepted.
  if (target < 0) return STG_E_INVALIDFUNCTION;
  position_ = static_cast<std::uint64_t>(target);
  if (position != nullptr) position->QuadPart = static_cast<std::uint64_t>(target);
  return S_OK;
}

HRESULT PatternStream::SetSize(ULARGE_INTEGER) noexcept { return E_NOTIMPL; }
HRESULT PatternStream::CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) noexcept {
  return E_NOTIMPL;
}
HRESULT PatternStream::Commit(DWORD) noexcept { return S_OK; }
HRESULT PatternStream::Revert() noexcept { return S_OK; }
HRESULT PatternStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) noexcept {
  return STG_E_INVALIDFUNCTION;
}
HRESULT PatternStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) noexcept {
  return STG_E_INVALIDFUNCTION;
}

HRESULT PatternStream::Stat(STATSTG* stat, DWORD) noexcept {
  if (stat == nullptr) return E_POINTER;
  *stat = STATSTG{};
  stat->type = STGTY_STREAM;
  stat->cbSize.QuadPart = length_;
  return S_OK;
}

HRESULT PatternStream::Clone(IStream**) noexcept { return E_NOTIMPL; }

/*
 * Asks a data object for one entry's contents and writes them to an open file. FetchContents
 * obtains a medium and WriteFileContents picks the path by its kind: memory and streams go through
 * a ByteSource into WriteCopied, while a storage is rebuilt by WriteStorage as a compound file
 * laid over the target handle. The cancel flag and the byte limit reach both paths. The source and
 * sink classes only borrow their handles and interfaces, which have to outlive them.
 */
#include "drop/file_contents.h"

#include <algorithm>
#include <utility>

#include "drop/bounded_copy.h"
#include "drop/file_lock_bytes.h"
#include "win32/co_task_memory.h"
#include "win32/com_ptr.h"
#include "win32/global_lock.h"
#include "win32/stg_medium.h"

namespace {

// A storage nested deeper, or holding more elements in all, is not copied.
constexpr int kMaxStorageDepth = 16;
constexpr std::size_t kMaxStorageElements = 16384;

class FileSink final : public ByteSink {
 public:
  explicit FileSink(HANDLE file) noexcept : file_(file) {}
  bool Write(std::span<const std::byte> bytes) noexcept override {
    while (!bytes.empty()) {
      // WriteFile takes a 32-bit count, so a larger span goes out in pieces of at most 1 GiB; 2.5
      // GiB needs at least three calls.
      const DWORD count = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
      DWORD written = 0;
      // A write that succeeds with zero bytes counts as a failure, since the span would not shrink
      // and the loop could run forever.
      if (!::WriteFile(file_, bytes.data(), count, &written, nullptr) || written == 0) return false;
      bytes = bytes.subspan(written);
    }
    return true;
  }

 private:
  HANDLE file_;
};

class StreamSource final : public ByteSource {
 public:
  explicit StreamSource(IStream* stream) noexcept : stream_(stream) {}
  std::optional<std::size_t> Read(std::span<std::byte> into) noexcept override {
    ULONG read = 0;
    const HRESULT result = stream_->Read(into.data(), static_cast<ULONG>(into.size()), &read);
    // S_FALSE: fewer bytes than asked, the stream's end reached.
    if (FAILED(result)) return std::nullopt;
    return read;
  }

 private:
  IStream* stream_;
};

class StreamSink final : public ByteSink {
 public:
  explicit StreamSink(IStream* stream) noexcept : stream_(stream) {}
  bool Write(std::span<const std::byte> bytes) noexcept override {
    ULONG written = 0;
    // A stream may report success and still take fewer bytes, so the count is compared too. Unlike
    // FileSink, this sink does not retry the rest.
    return SUCCEEDED(stream_->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written)) &&
           written == bytes.size();
  }

 private:
  IStream* stream_;
};

// Shared by all levels of one storage copy: room shrinks and elements grows across the whole tree,
// so a nested storage does not start with fresh limits.
struct StorageCopy {
  std::span<std::byte> buffer;
  const std::atomic<bool>& cancel;
  // Bytes the streams may still hold in all.
  std::uint64_t room = 0;
  std::size_t elements = 0;
};

// Copies the class id, then each element as the enumerator lists it, calling itself for inner
// storages. The root has depth 0, so a storage at depth 16 is still copied and one at 17 fails the
// whole copy. On false, `to` may be partly filled.
bool CopyStorage(IStorage* from, IStorage* to, int depth, StorageCopy& copy) {
  if (depth > kMaxStorageDepth) return false;
  STATSTG self{};
  // Leaving the name out means Stat allocates no string that would have to be freed here.
  if (FAILED(from->Stat(&self, STATFLAG_NONAME)) || FAILED(to->SetClass(self.clsid))) {
    return false;
  }
  IEnumSTATSTG* listed = nullptr;
  if (FAILED(from->EnumElements(0, nullptr, 0, &listed)) || listed == nullptr) return false;
  const ComPtr<IEnumSTATSTG> elements = ComPtr<IEnumSTATSTG>::Adopt(listed);
  for (;;) {
    STATSTG element{};
    ULONG fetched = 0;
    const HRESULT next = elements->Next(1, &element, &fetched);
    // The enumerator allocates the name and the receiver frees it. Taking ownership before the
    // checks covers the early returns and each new round.
    const UniqueCoTaskString name(fetched == 1 ? element.pwcsName : nullptr);
    // S_FALSE with nothing fetched is the end; a listing that fails before
    // it would leave the copy short.
    if (next == S_FALSE && fetched == 0) return true;
    if (next != S_OK || fetched != 1 || name.get() == nullptr) return false;
    // Cancel is tested per element as well as handed to the byte copy, so a tree of many empty
    // elements can be stopped too.
    if (++copy.elements > kMaxStorageElements || copy.cancel.load()) return false;
    if (element.type == STGTY_STREAM) {
      IStream* opened = nullptr;
      // Elements inside a storage have to be opened in exclusive mode, even when they are only
      // read.
      if (FAILED(from->OpenStream(name.get(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                                  &opened))) {
        return false;
      }
      const ComPtr<IStream> input = ComPtr<IStream>::Adopt(opened);
      IStream* created = nullptr;
      if (FAILED(to->CreateStream(name.get(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                  &created))) {
        return false;
      }
      const ComPtr<IStream> output = ComPtr<IStream>::Adopt(created);
      StreamSource source(input.get());
      StreamSink sink(output.get());
      // No size is stated for a single stream, so room alone limits it. With 1000 bytes of room, a
      // 300-byte stream leaves 700 for the rest.
      const CopyResult result =
          CopyBounded(source, sink, std::nullopt, copy.room, copy.buffer, copy.cancel);
      if (result.outcome != CopyOutcome::kComplete) return false;
      copy.room -= result.bytes;
    } else if (element.type == STGTY_STORAGE) {
      IStorage* opened = nullptr;
      if (FAILED(from->OpenStorage(name.get(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr,
                                   0, &opened))) {
        return false;
      }
      const ComPtr<IStorage> input = ComPtr<IStorage>::Adopt(opened);
      IStorage* created = nullptr;
      if (FAILED(to->CreateStorage(name.get(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                   &created))) {
        return false;
      }
      const ComPtr<IStorage> output = ComPtr<IStorage>::Adopt(created);
      if (!CopyStorage(input.get(), output.get(), depth + 1, copy)) return false;
    }
    // Other kinds of element (byte arrays, properties) have no place in a file.
  }
}

std::optional<std::uint64_t> SizeOf(HANDLE file) {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file, &size) || size.QuadPart < 0) return std::nullopt;
  return static_cast<std::uint64_t>(size.QuadPart);
}

std::optional<std::uint64_t> WriteCopied(ByteSource& source, const ContentsTarget& target,
                                         std::span<std::byte> buffer,
                                         const std::atomic<bool>& cancel) {
  FileSink sink(target.file);
  const CopyResult result =
      CopyBounded(source, sink, target.stated_size, target.bound, buffer, cancel);
  // Any outcome but a complete copy gives nothing, even though some bytes may already be in the
  // file.
  if (result.outcome != CopyOutcome::kComplete) return std::nullopt;
  return result.bytes;
}

std::optional<std::uint64_t> WriteStorage(IStorage* storage, const ContentsTarget& target,
                                          std::span<std::byte> buffer,
                                          const std::atomic<bool>& cancel) {
  const ComPtr<ILockBytes> bytes = CreateFileLockBytes(target.file);
  if (!bytes) return std::nullopt;
  IStorage* created = nullptr;
  if (FAILED(::StgCreateDocfileOnILockBytes(
          bytes.get(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &created))) {
    return std::nullopt;
  }
  {
    // The inner scope releases the new storage before the file is measured below.
    const ComPtr<IStorage> copy = ComPtr<IStorage>::Adopt(created);
    // The streams may take the smaller of the stated size and the bound: 500 stated under a bound
    // of 2000 gives 500, and no stated size gives 2000.
    StorageCopy state{buffer, cancel,
                      std::min(target.stated_size.value_or(target.bound), target.bound)};
    if (!CopyStorage(storage, copy.get(), 0, state)) return std::nullopt;
    // The storage is not opened as a transaction, but the commit still flushes its buffers into
    // the lock bytes, and a failure there must not pass for a whole copy.
    if (FAILED(copy->Commit(STGC_DEFAULT))) return std::nullopt;
  }
  // The compound file's own structure takes room beside the streams.
  const std::optional<std::uint64_t> size = SizeOf(target.file);
  // Streams that kept within their room can still fail here: with a bound of 1000, 900 bytes of
  // streams plus the structure around them may exceed it.
  if (!size || *size > target.bound) return std::nullopt;
  return size;
}

// The contents in whichever medium the source gives; asked for with all three
// at once first, then one by one for sources that take only an exact request.
bool FetchContents(IDataObject* data, CLIPFORMAT format, LONG index, ScopedStgMedium& medium) {
  for (const DWORD media : {static_cast<DWORD>(TYMED_HGLOBAL | TYMED_ISTREAM | TYMED_ISTORAGE),
                            static_cast<DWORD>(TYMED_ISTREAM), static_cast<DWORD>(TYMED_HGLOBAL),
                            static_cast<DWORD>(TYMED_ISTORAGE)}) {
    FORMATETC request{format, nullptr, DVASPECT_CONTENT, index, media};
    STGMEDIUM filled{};
    // Only S_OK counts as a filled medium; another success code moves on to the next request like
    // a failure.
    if (data->GetData(&request, &filled) == S_OK) {
      medium = ScopedStgMedium(filled);
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<std::uint64_t> WriteFileContents(IDataObject* data, CLIPFORMAT contents_format,
                                               LONG index, const ContentsTarget& target,
                                               std::span<std::byte> buffer,
                                               const std::atomic<bool>& cancel) {
  // Declared ahead of the lock and the sources, so on each return they are gone before the medium
  // is released.
  ScopedStgMedium medium;
  if (!FetchContents(data, contents_format, index, medium)) return std::nullopt;
  const STGMEDIUM& held = medium.get();
  // The first request offers three kinds at once, so only tymed tells which one the source chose
  // and which member of the union is valid.
  switch (held.tymed) {
    case TYMED_HGLOBAL: {
      const ScopedGlobalLock lock(held.hGlobal);
      if (!lock) return std::nullopt;
      // The block may be larger than the file: allocators round sizes up.
      MemoryByteSource source(lock.data(), lock.size());
      return WriteCopied(source, target, buffer, cancel);
    }
    case TYMED_ISTREAM: {
      if (held.pstm == nullptr) return std::nullopt;
      // Some sources hand the stream over with its position where their own
      // writing left it; one that cannot seek is read from where it is.
      held.pstm->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
      StreamSource source(held.pstm);
      return WriteCopied(source, target, buffer, cancel);
    }
    case TYMED_ISTORAGE:
      if (held.pstg == nullptr) return std::nullopt;
      return WriteStorage(held.pstg, target, buffer, cancel);
    default:
      return std::nullopt;
  }
}

/*
 * Answers OLE data requests from tables that a test fills in, and keeps count of what goes out and
 * comes back. GetData logs the request, runs the test's action, looks up the format in served_ or
 * the index in contents_, and prepares a medium. HandOut then attaches a MediumOwner, whose last
 * release frees the block, updates the counters and drops its hold on the data object. The
 * asynchronous methods keep the mode, the operation counts and the final result for the test to
 * read. Apart from the reference counts, this state is changed without locking.
 */
#include "tests/support/test_data_object.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstring>
#include <new>

// Each served medium hands this out as its pUnkForRelease, so ReleaseStgMedium
// reports back here instead of freeing the block itself. It holds a reference
// to its data object while the medium is out.
class TestDataObject::MediumOwner final : public IUnknown {
 public:
  // The owner itself is stored in data_->media_, so without this reference a consumer that let go
  // of the data object before the medium would release through a destroyed owner.
  MediumOwner(TestDataObject* data, HGLOBAL block) : data_(data), block_(block) { data_->AddRef(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID interface_id, void** object) noexcept override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(interface_id, IID_IUnknown)) {
      AddRef();
      *object = static_cast<IUnknown*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() noexcept override {
    return static_cast<ULONG>(::InterlockedIncrement(&reference_count_));
  }
  ULONG STDMETHODCALLTYPE Release() noexcept override {
    const LONG count = ::InterlockedDecrement(&reference_count_);
    // The medium's proper release takes the count from 1 to 0; a second one gives -1 and lands
    // here. That works while someone else, such as the test, still holds the data object and
    // thereby keeps this owner alive.
    if (count < 0) {
      data_->NoteExtraRelease();
    } else if (count == 0) {
      // Null for streams and storages, which the medium releases itself.
      if (block_ != nullptr) ::GlobalFree(block_);
      block_ = nullptr;
      data_->NoteMediumReleased();
      // May end the data object, and with it this owner: nothing after this.
      data_->Release();
    }
    // The local copy is returned because the member may be gone by now.
    return static_cast<ULONG>(count);
  }

 private:
  TestDataObject* data_;
  HGLOBAL block_;
  LONG reference_count_ = 1;
};

namespace {

// Bytes past the block that are not NUL, so that reading past the end shows
// up as extra text instead of finding a terminator by luck.
constexpr std::size_t kPoisonTail = 64;
constexpr unsigned char kPoison = 0xCD;

// A movable block whose GlobalSize is exactly bytes.size().
HGLOBAL NewBlock(std::string_view bytes) {
  // A movable allocation of zero bytes would be a discarded block, which cannot be locked; a fixed
  // one still has an address, so empty data stays distinct from kUnlockableBlock.
  if (bytes.empty()) return ::GlobalAlloc(GMEM_FIXED, 0);
  HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, bytes.size() + kPoisonTail);
  if (block == nullptr) return nullptr;
  auto* data = static_cast<unsigned char*>(::GlobalLock(block));
  // For 3 bytes, 67 are allocated and filled with poison, the first 3 are overwritten, and the
  // block is then cut back to 3.
  std::memset(data, kPoison, bytes.size() + kPoisonTail);
  std::memcpy(data, bytes.data(), bytes.size());
  ::GlobalUnlock(block);
  // Shrinking in place leaves the poison just past the new end.
  HGLOBAL shrunk = ::GlobalReAlloc(block, bytes.size(), 0);
  // A failed GlobalReAlloc leaves the old block valid, so one of the two handles has to be freed
  // before the second try, which allocates the wanted size directly and does without the poison.
  if (shrunk != nullptr && ::GlobalSize(shrunk) == bytes.size()) return shrunk;
  ::GlobalFree(shrunk != nullptr ? shrunk : block);
  block = ::GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (block == nullptr) return nullptr;
  std::memcpy(::GlobalLock(block), bytes.data(), bytes.size());
  ::GlobalUnlock(block);
  return block;
}

// The medium must be exactly TYMED_HGLOBAL: a mask that adds TYMED_ISTREAM is refused here,
// whereas FindContents accepts a mask as long as it includes the served medium.
bool IsGlobalMemoryRequest(const FORMATETC& request) {
  return request.ptd == nullptr && request.dwAspect == DVASPECT_CONTENT && request.lindex == -1 &&
         request.tymed == TYMED_HGLOBAL;
}

// The logs are for tests; losing an entry for want of memory beats throwing
// out of a COM call.
void Record(std::vector<CLIPFORMAT>& log, const FORMATETC* request) noexcept {
  if (request == nullptr) return;
  try {
    log.push_back(request->cfFormat);
  } catch (const std::bad_alloc&) {
  }
}

bool WriteStream(IStorage* storage, const wchar_t* name, std::string_view bytes) {
  IStream* created = nullptr;
  if (FAILED(storage->CreateStream(name, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                   &created))) {
    return false;
  }
  const ComPtr<IStream> stream = ComPtr<IStream>::Adopt(created);
  ULONG written = 0;
  return SUCCEEDED(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written)) &&
         written == bytes.size();
}

// A compound storage in memory: the bytes in "Contents", their reverse in
// "Inner\Part". Null when it cannot be made.
ComPtr<IStorage> CompoundStorage(std::string_view bytes) {
  ILockBytes* made = nullptr;
  // The null handle makes the byte array allocate its own memory, and TRUE makes it free that
  // memory with its last reference. The storage built on it keeps a reference, so the memory
  // outlives the local pointer.
  if (FAILED(::CreateILockBytesOnHGlobal(nullptr, TRUE, &made))) return {};
  const ComPtr<ILockBytes> memory = ComPtr<ILockBytes>::Adopt(made);
  IStorage* created = nullptr;
  if (FAILED(::StgCreateDocfileOnILockBytes(
          memory.get(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &created))) {
    return {};
  }
  ComPtr<IStorage> storage = ComPtr<IStorage>::Adopt(created);
  IStorage* opened = nullptr;
  if (!WriteStream(storage.get(), L"Contents", bytes) ||
      FAILED(storage->CreateStorage(L"Inner", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                                    0, 0, &opened))) {
    return {};
  }
  {
    const ComPtr<IStorage> inner = ComPtr<IStorage>::Adopt(opened);
    // For "abc", "Contents" holds "abc" and "Part" holds "cba", so a reader that mixes up the two
    // streams or skips the nested level is noticed. The inner storage is committed and released
    // before the outer one is committed.
    if (!WriteStream(inner.get(), L"Part", std::string(bytes.rbegin(), bytes.rend())) ||
        FAILED(inner->Commit(STGC_DEFAULT))) {
      return {};
    }
  }
  if (FAILED(storage->Commit(STGC_DEFAULT))) return {};
  return storage;
}

// Gives the bit that FindContents looks for in the request's mask. TYMED_NULL is 0 and so matches
// no mask.
DWORD MediumKind(TestDataObject::Medium medium) {
  switch (medium) {
    case TestDataObject::Medium::kGlobalMemory:
      return TYMED_HGLOBAL;
    case TestDataObject::Medium::kStream:
      return TYMED_ISTREAM;
    case TestDataObject::Medium::kStorage:
      return TYMED_ISTORAGE;
  }
  return TYMED_NULL;
}

// Writes the lowest byte first whatever the machine's own order: 20 becomes 14 00 00 00 in
// hexadecimal.
void AppendU32(std::string& bytes, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>(value >> shift));
}

}  // namespace

// A new object starts with a count of 1, which the returned pointer takes over; adding a reference
// here would keep the object from ever being deleted.
ComPtr<TestDataObject> TestDataObject::Create() {
  return ComPtr<TestDataObject>::Adopt(new TestDataObject());
}

// Defined in this file because the unique_ptrs in media_ need the complete MediumOwner to delete
// it.
TestDataObject::~TestDataObject() = default;

void TestDataObject::Serve(CLIPFORMAT format, std::string_view block_bytes, Answer answer) {
  for (ServedFormat& served : served_) {
    if (served.format == format) {
      served.bytes = std::string(block_bytes);
      served.answer = answer;
      return;
    }
  }
  served_.push_back(ServedFormat{format, std::string(block_bytes), answer});
}

void TestDataObject::ServeContents(LONG index, std::string_view bytes, Medium medium) {
  // Assigning the whole entry drops a stream or storage given earlier for this index, which
  // ServeMedium would otherwise prefer to the bytes.
  contents_[index] = ServedContents{std::string(bytes), medium, {}, {}};
}

void TestDataObject::ServeContents(LONG index, ComPtr<IStream> stream) {
  // The kind has to be set along with the pointer: FindContents checks the request against the
  // kind, while ServeMedium goes by the pointer.
  contents_[index] = ServedContents{{}, Medium::kStream, std::move(stream), {}};
}

void TestDataObject::ServeContents(LONG index, ComPtr<IStorage> storage) {
  contents_[index] = ServedContents{{}, Medium::kStorage, {}, std::move(storage)};
}

void TestDataObject::OfferAsyncCapability(bool asynchronous) {
  async_offered_ = true;
  async_mode_ = asynchronous ? TRUE : FALSE;
}

void TestDataObject::RunDuring(Call call, std::function<void()> action) {
  actions_[call] = std::move(action);
}

// Does nothing when no action, or an empty one, is set for the call. An action must not let an
// exception out, since noexcept would end the process.
void TestDataObject::RunActionFor(Call call) noexcept {
  const auto action = actions_.find(call);
  if (action != actions_.end() && action->second) action->second();
}

ULONG TestDataObject::reference_count() {
  AddRef();
  return Release();
}

// Both callers have ruled out a null request. An index that was never served also counts as badly
// formed, so a consumer that probes past the last file clears all_requests_well_formed_.
const TestDataObject::ServedContents* TestDataObject::FindContents(const FORMATETC* request) {
  const auto served = contents_.find(request->lindex);
  const bool well_formed = request->ptd == nullptr && request->dwAspect == DVASPECT_CONTENT &&
                           served != contents_.end() &&
                           (request->tymed & MediumKind(served->second.medium)) != 0;
  if (!well_formed) {
    all_requests_well_formed_ = false;
    return nullptr;
  }
  return &served->second;
}

// Only the shape of a request can clear the flag; a well-formed request for a format that is not
// served just gets null. The result points into served_, so it must not be kept across a call to
// Serve.
const TestDataObject::ServedFormat* TestDataObject::Find(const FORMATETC* request) {
  if (request == nullptr) return nullptr;
  if (!IsGlobalMemoryRequest(*request)) {
    all_requests_well_formed_ = false;
    return nullptr;
  }
  for (const ServedFormat& served : served_) {
    if (served.format == request->cfFormat) return &served;
  }
  return nullptr;
}

HRESULT TestDataObject::QueryInterface(REFIID interface_id, void** object) noexcept {
  if (object == nullptr) return E_POINTER;
  // Both base interfaces derive from IUnknown. It is answered through IDataObject each time,
  // because COM compares IUnknown pointers to tell whether two interfaces belong to one object.
  if (IsEqualIID(interface_id, IID_IUnknown) || IsEqualIID(interface_id, IID_IDataObject)) {
    AddRef();
    *object = static_cast<IDataObject*>(this);
    return S_OK;
  }
  if (async_offered_ && IsEqualIID(interface_id, __uuidof(IDataObjectAsyncCapability))) {
    AddRef();
    *object = static_cast<IDataObjectAsyncCapability*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG TestDataObject::AddRef() noexcept {
  return static_cast<ULONG>(::InterlockedIncrement(&reference_count_));
}

ULONG TestDataObject::Release() noexcept {
  const LONG count = ::InterlockedDecrement(&reference_count_);
  // After the delete no member may be touched, hence the count in a local.
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

HRESULT TestDataObject::QueryGetData(FORMATETC* request) noexcept {
  Record(queried_formats_, request);
  if (request != nullptr && request->cfFormat == contents_format_) {
    return FindContents(request) != nullptr ? S_OK : DV_E_FORMATETC;
  }
  const ServedFormat* served = Find(request);
  if (served == nullptr) return DV_E_FORMATETC;
  switch (served->answer) {
    case Answer::kQueryGetDataSaysFalse:
      return S_FALSE;
    case Answer::kQueryGetDataFails:
      return DV_E_FORMATETC;
    // kGetDataFails, kUnlockableBlock and kForeignMedium also end up here: the query promises the
    // data, and the trouble shows only when GetData is called.
    default:
      return S_OK;
  }
}

HRESULT TestDataObject::GetData(FORMATETC* request, STGMEDIUM* medium) noexcept {
  Record(fetched_formats_, request);
  if (medium == nullptr) return E_POINTER;
  // The action runs before the lookup, so data that it serves or replaces is already used for this
  // request, and no pointer into the tables is held while it runs.
  RunActionFor(request != nullptr && request->cfFormat == contents_format_ ? Call::kFileContents
                                                                           : Call::kGetData);
  if (request != nullptr && request->cfFormat == contents_format_) {
    try {
      fetched_contents_.push_back(request->lindex);
    } catch (const std::bad_alloc&) {
    }
    const ServedContents* contents = FindContents(request);
    if (contents == nullptr) return DV_E_FORMATETC;
    return ServeMedium(*contents, medium);
  }
  const ServedFormat* served = Find(request);
  if (served == nullptr) return DV_E_FORMATETC;
  if (served->answer == Answer::kGetDataFails) return E_FAIL;

  HGLOBAL block = served->answer == Answer::kUnlockableBlock ? ::GlobalAlloc(GMEM_MOVEABLE, 0)
                                                             : NewBlock(served->bytes);
  if (block == nullptr) return E_OUTOFMEMORY;
  *medium = STGMEDIUM{};
  if (served->answer == Answer::kForeignMedium) {
    // The handle sits where a bitmap would; the owner still frees it.
    medium->hBitmap = static_cast<HBITMAP>(block);
    // The request asked for TYMED_HGLOBAL, so a consumer has to check the returned tymed before it
    // uses the handle.
    return HandOut(medium, TYMED_GDI, block);
  }
  medium->hGlobal = block;
  return HandOut(medium, TYMED_HGLOBAL, block);
}

HRESULT TestDataObject::ServeMedium(const ServedContents& contents, STGMEDIUM* medium) {
  *medium = STGMEDIUM{};
  if (contents.stream) {
    // This reference goes with the medium, as ReleaseStgMedium releases the stream besides calling
    // the owner. Each request gets the same stream object and thus one shared position: what one
    // reader consumed stays consumed for the next.
    contents.stream->AddRef();
    medium->pstm = contents.stream.get();
    return HandOut(medium, TYMED_ISTREAM, nullptr);
  }
  if (contents.storage) {
    contents.storage->AddRef();
    medium->pstg = contents.storage.get();
    return HandOut(medium, TYMED_ISTORAGE, nullptr);
  }
  switch (contents.medium) {
    case Medium::kGlobalMemory:
      medium->hGlobal = NewBlock(contents.bytes);
      if (medium->hGlobal == nullptr) return E_OUTOFMEMORY;
      return HandOut(medium, TYMED_HGLOBAL, medium->hGlobal);
    case Medium::kStream:
      // The stream copies the bytes, so it does not depend on the table entry after this call.
      medium->pstm = ::SHCreateMemStream(reinterpret_cast<const BYTE*>(contents.bytes.data()),
                                         static_cast<UINT>(contents.bytes.size()));
      if (medium->pstm == nullptr) return E_OUTOFMEMORY;
      return HandOut(medium, TYMED_ISTREAM, nullptr);
    case Medium::kStorage:
      // Detach passes the reference on to the medium. CompoundStorage returns null for a failure
      // at any of its steps, and all of them are reported as lack of memory.
      medium->pstg = CompoundStorage(contents.bytes).Detach();
      if (medium->pstg == nullptr) return E_OUTOFMEMORY;
      return HandOut(medium, TYMED_ISTORAGE, nullptr);
  }
  return DV_E_TYMED;
}

// The medium goes out with an owner that counts its release; a block, when
// given, is freed by the owner, as the medium's release leaves it alone.
HRESULT TestDataObject::HandOut(STGMEDIUM* medium, DWORD tymed, HGLOBAL block) {
  MediumOwner* owner;
  try {
    // Room is made before the owner exists, so that emplace_back below cannot throw and leave an
    // owner that nobody holds.
    media_.reserve(media_.size() + 1);
    owner = new MediumOwner(this, block);
  } catch (const std::bad_alloc&) {
    // There is no owner yet, so pUnkForRelease is null and a stream, storage or TYMED_HGLOBAL
    // block is released by the medium's own rules. Clearing the medium then leaves the caller
    // nothing to release twice.
    medium->tymed = tymed;
    ::ReleaseStgMedium(medium);
    *medium = STGMEDIUM{};
    return E_OUTOFMEMORY;
  }
  // media_ owns the owner from here on, which is why MediumOwner::Release never deletes it.
  media_.emplace_back(owner);
  medium->tymed = tymed;
  medium->pUnkForRelease = owner;
  // Counted once nothing can fail any more, so media_served_ minus media_released_ is the number
  // of media still out.
  ++media_served_;
  return S_OK;
}

HRESULT TestDataObject::GetDataHere(FORMATETC*, STGMEDIUM*) noexcept { return E_NOTIMPL; }

HRESULT TestDataObject::GetCanonicalFormatEtc(FORMATETC*, FORMATETC* canonical) noexcept {
  // The interface wants ptd cleared even when the call is refused, so that a caller does not free
  // a stray pointer.
  if (canonical != nullptr) canonical->ptd = nullptr;
  return E_NOTIMPL;
}

HRESULT TestDataObject::SetData(FORMATETC*, STGMEDIUM*, BOOL) noexcept { return E_NOTIMPL; }

HRESULT TestDataObject::SetAsyncMode(BOOL asynchronous) noexcept {
  async_mode_ = asynchronous;
  return S_OK;
}

HRESULT TestDataObject::GetAsyncMode(BOOL* asynchronous) noexcept {
  if (asynchronous == nullptr) return E_POINTER;
  *asynchronous = async_mode_;
  return S_OK;
}

// Accepted whatever the mode is, even when async_mode_ is FALSE; a test that cares has to look at
// the mode itself.
HRESULT TestDataObject::StartOperation(IBindCtx*) noexcept {
  ++operations_started_;
  return S_OK;
}

// Starts and ends are compared as counts, so after two starts and one end an operation is still
// running.
HRESULT TestDataObject::InOperation(BOOL* in_operation) noexcept {
  if (in_operation == nullptr) return E_POINTER;
  *in_operation = this->in_operation() ? TRUE : FALSE;
  return S_OK;
}

HRESULT TestDataObject::EndOperation(HRESULT result, IBindCtx*, DWORD effect) noexcept {
  // The action runs first, while in_operation() still counts this operation and end_result_ still
  // holds its earlier value, E_UNEXPECTED before the first end.
  RunActionFor(Call::kEndOperation);
  ++operations_ended_;
  end_result_ = result;
  end_effect_ = effect;
  return S_OK;
}

HRESULT TestDataObject::EnumFormatEtc(DWORD direction, IEnumFORMATETC** formats) noexcept {
  if (formats == nullptr) return E_POINTER;
  *formats = nullptr;
  if (direction != DATADIR_GET) return E_NOTIMPL;
  try {
    std::vector<FORMATETC> offered;
    // Formats are listed even when their Answer makes a later call fail. Entries of contents_ are
    // not listed.
    for (const ServedFormat& served : served_) {
      offered.push_back(FORMATETC{served.format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL});
    }
    return ::SHCreateStdEnumFmtEtc(static_cast<UINT>(offered.size()), offered.data(), formats);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT TestDataObject::DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) noexcept {
  return OLE_E_ADVISENOTSUPPORTED;
}

HRESULT TestDataObject::DUnadvise(DWORD) noexcept { return OLE_E_ADVISENOTSUPPORTED; }

HRESULT TestDataObject::EnumDAdvise(IEnumSTATDATA**) noexcept { return OLE_E_ADVISENOTSUPPORTED; }

// Splits each unit low byte first: U+20AC becomes AC 20. A surrogate pair simply gives four bytes.
std::string WideBytes(std::u16string_view text) {
  std::string bytes;
  bytes.reserve(text.size() * 2);
  for (char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

// The offset is written as given and not checked against the header's size, so a test can also
// build a list whose names seem to start elsewhere.
std::string DroppedFileListHeader(std::uint32_t names_offset, bool wide) {
  std::string bytes;
  AppendU32(bytes, names_offset);
  AppendU32(bytes, 0);  // drop point x
  AppendU32(bytes, 0);  // drop point y
  AppendU32(bytes, 0);  // non-client area
  AppendU32(bytes, wide ? 1 : 0);
  return bytes;
}

std::string DroppedFileListBytes(const std::vector<std::u16string>& names) {
  // The header is five fields of 4 bytes, so offset 20 puts the names right behind it.
  std::string bytes = DroppedFileListHeader(20, true);
  // Names "a" and "b" take 4 bytes each with their terminators, so the whole list is 20 + 4 + 4 +
  // 2 = 30 bytes. An empty name in the middle would read as the end of the list.
  for (const std::u16string& name : names) bytes += WideBytes(name) + std::string(2, '\0');
  return bytes + std::string(2, '\0');
}

// The names are copied byte for byte with no code page conversion, and terminators are one byte:
// "a" and "b" give 20 + 2 + 2 + 1 = 25 bytes.
std::string NarrowDroppedFileListBytes(const std::vector<std::string>& names) {
  std::string bytes = DroppedFileListHeader(20, false);
  for (const std::string& name : names) bytes += name + std::string(1, '\0');
  return bytes + std::string(1, '\0');
}

ComPtr<IStorage> CompoundStorageHolding(std::string_view bytes) { return CompoundStorage(bytes); }

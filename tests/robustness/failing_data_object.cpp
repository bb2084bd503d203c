/*
 * Plays the data source of a drag that goes wrong in one chosen way, set once at creation.
 * QueryGetData and GetData log the format asked for, then let the chosen failure pick the answer.
 * Where GetData fills a medium, it attaches a ReleaseCounter that lives in counters_, and
 * ReleaseStgMedium reports back through it. The counter holds a plain pointer to the data object,
 * so a filled medium must be released while that object still lives.
 */
#include "tests/robustness/failing_data_object.h"

#include <cstring>
#include <new>

// Every filled medium hands this out as its pUnkForRelease, so
// ReleaseStgMedium reports here instead of freeing the block itself.
class FailingDataObject::ReleaseCounter final : public IUnknown {
 public:
  ReleaseCounter(FailingDataObject* data, HGLOBAL block) : data_(data), block_(block) {}
  ~ReleaseCounter() {
    // Frees the block of a medium nobody released; after a release block_ is null.
    if (block_ != nullptr) ::GlobalFree(block_);
  }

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
    // The count starts at 1 for the medium. The first Release gives 0 and frees the block, a
    // second gives -1 and counts as extra. Nothing is deleted here, because counters_ owns this
    // object.
    if (count == 0) {
      ++data_->media_released_;
      ::GlobalFree(block_);
      block_ = nullptr;
    } else if (count < 0) {
      ++data_->extra_releases_;
    }
    return static_cast<ULONG>(count);
  }

 private:
  FailingDataObject* data_;
  HGLOBAL block_;
  LONG reference_count_ = 1;
};

namespace {

// A readable block that must never be read: the medium it sits in came with
// a failure.
HGLOBAL ReadableBlock() {
  static constexpr char kText[] = "https://host/never";
  HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, sizeof(kText) * 2);
  if (void* data = ::GlobalLock(block)) {
    // Both widths read it as a link.
    std::memset(data, 0, sizeof(kText) * 2);
    // The 18 characters go to even offsets 0 to 34 of 38 bytes; bytes 36 and 37 stay zero and end
    // the UTF-16 text.
    for (std::size_t i = 0; i + 1 < sizeof(kText); ++i) {
      static_cast<char*>(data)[2 * i] = kText[i];
    }
    ::GlobalUnlock(block);
  }
  return block;
}

void Record(std::vector<CLIPFORMAT>& log, const FORMATETC* request) noexcept {
  if (request == nullptr) return;
  // The callers are noexcept, so an escaping bad_alloc would end the process; the entry is dropped
  // instead.
  try {
    log.push_back(request->cfFormat);
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace

HGLOBAL UnlockableBlock(FailingDataObject::Failure failure) {
  // A movable allocation of size 0 yields a valid handle already marked as discarded, with no
  // memory behind it.
  if (failure == FailingDataObject::Failure::kZeroSizeMovableBlock) {
    return ::GlobalAlloc(GMEM_MOVEABLE, 0);
  }
  HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 64);
  return ::GlobalDiscard(block);
}

ComPtr<FailingDataObject> FailingDataObject::Create(Failure failure) {
  return ComPtr<FailingDataObject>::Adopt(new FailingDataObject(failure));
}

FailingDataObject::FailingDataObject(Failure failure) : failure_(failure) {}

FailingDataObject::~FailingDataObject() = default;

HRESULT FailingDataObject::QueryGetData(FORMATETC* request) noexcept {
  Record(queried_formats_, request);
  // The GetData failures answer S_OK here, or the caller would not go on to GetData.
  switch (failure_) {
    case Failure::kQueryRefused:
      return DV_E_FORMATETC;
    case Failure::kQuerySaysFalse:
      return S_FALSE;
    default:
      return S_OK;
  }
}

HRESULT FailingDataObject::GetData(FORMATETC* request, STGMEDIUM* medium) noexcept {
  Record(fetched_formats_, request);
  if (medium == nullptr) return E_POINTER;
  // These cases return before the medium is touched, so they add nothing to media_filled_.
  switch (failure_) {
    case Failure::kGetDataFails:
      return E_FAIL;
    case Failure::kGetDataOutOfMemory:
      return E_OUTOFMEMORY;
    case Failure::kGetDataWrongMedium:
      return DV_E_TYMED;
    default:
      break;
  }
  HGLOBAL block = nullptr;
  if (failure_ == Failure::kDiscardedBlock || failure_ == Failure::kZeroSizeMovableBlock) {
    block = UnlockableBlock(failure_);
    if (block == nullptr) return E_OUTOFMEMORY;
  } else if (failure_ != Failure::kNullBlock) {
    block = ReadableBlock();
    if (block == nullptr) return E_OUTOFMEMORY;
  }
  ReleaseCounter* counter;
  try {
    // Reserving first means emplace_back below cannot throw, so the raw counter always reaches its
    // owner.
    counters_.reserve(counters_.size() + 1);
    counter = new ReleaseCounter(this, block);
  } catch (const std::bad_alloc&) {
    ::GlobalFree(block);
    return E_OUTOFMEMORY;
  }
  counters_.emplace_back(counter);
  ++media_filled_;
  *medium = STGMEDIUM{};
  medium->tymed = TYMED_HGLOBAL;
  medium->hGlobal = block;
  // No AddRef: the counter's initial reference is the medium's.
  medium->pUnkForRelease = counter;
  switch (failure_) {
    case Failure::kGetDataFailsFilled:
      return E_FAIL;
    case Failure::kGetDataSaysFalseFilled:
      return S_FALSE;
    default:
      return S_OK;
  }
}

HRESULT FailingDataObject::GetDataHere(FORMATETC*, STGMEDIUM*) noexcept { return E_NOTIMPL; }

HRESULT FailingDataObject::GetCanonicalFormatEtc(FORMATETC*, FORMATETC* canonical) noexcept {
  // A caller that frees ptd even after a failure finds null.
  if (canonical != nullptr) canonical->ptd = nullptr;
  return E_NOTIMPL;
}

HRESULT FailingDataObject::SetData(FORMATETC*, STGMEDIUM*, BOOL) noexcept { return E_NOTIMPL; }

HRESULT FailingDataObject::EnumFormatEtc(DWORD, IEnumFORMATETC** formats) noexcept {
  if (formats != nullptr) *formats = nullptr;
  return E_NOTIMPL;
}

HRESULT FailingDataObject::DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) noexcept {
  return OLE_E_ADVISENOTSUPPORTED;
}

HRESULT FailingDataObject::DUnadvise(DWORD) noexcept { return OLE_E_ADVISENOTSUPPORTED; }

HRESULT FailingDataObject::EnumDAdvise(IEnumSTATDATA**) noexcept {
  return OLE_E_ADVISENOTSUPPORTED;
}

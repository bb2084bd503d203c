// A data object that offers every format it is asked about and fails each
// request the same chosen way, counting every medium it fills and every
// release of one.
#pragma once

#include <windows.h>
#include <objidl.h>

#include <memory>
#include <vector>

#include "win32/com_object.h"
#include "win32/com_ptr.h"

class FailingDataObject final : public ComObject<IDataObject> {
 public:
  enum class Failure {
    kQueryRefused,            // QueryGetData: DV_E_FORMATETC
    kQuerySaysFalse,          // QueryGetData: S_FALSE
    kGetDataFails,            // GetData: E_FAIL, medium untouched
    kGetDataOutOfMemory,      // GetData: E_OUTOFMEMORY, medium untouched
    kGetDataWrongMedium,      // GetData: DV_E_TYMED, medium untouched
    kGetDataFailsFilled,      // GetData: E_FAIL, yet the medium filled with a readable block
    kGetDataSaysFalseFilled,  // GetData: S_FALSE and a filled medium
    kDiscardedBlock,          // GetData: S_OK, a block discarded with GlobalDiscard
    kZeroSizeMovableBlock,    // GetData: S_OK, a movable block of size 0
    kNullBlock,               // GetData: S_OK, global memory without a handle
  };

  // The caller owns the one reference.
  static ComPtr<FailingDataObject> Create(Failure failure);

  const std::vector<CLIPFORMAT>& queried_formats() const { return queried_formats_; }
  const std::vector<CLIPFORMAT>& fetched_formats() const { return fetched_formats_; }
  // Media filled, whatever GetData returned; those released (once each); and
  // releases beyond one a medium.
  int media_filled() const { return media_filled_; }
  int media_released() const { return media_released_; }
  int extra_releases() const { return extra_releases_; }

  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* request, STGMEDIUM* medium) noexcept override;
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC* request, STGMEDIUM* medium) noexcept override;
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* request) noexcept override;
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC* request,
                                                  FORMATETC* canonical) noexcept override;
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC* request, STGMEDIUM* medium,
                                    BOOL release) noexcept override;
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction,
                                          IEnumFORMATETC** formats) noexcept override;
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC* request, DWORD flags, IAdviseSink* sink,
                                    DWORD* connection) noexcept override;
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD connection) noexcept override;
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA** advisories) noexcept override;

 private:
  class ReleaseCounter;

  explicit FailingDataObject(Failure failure);
  ~FailingDataObject() override;

  Failure failure_;
  std::vector<CLIPFORMAT> queried_formats_;
  std::vector<CLIPFORMAT> fetched_formats_;
  // Kept until the object goes, so that a release too many is counted
  // instead of touching freed memory.
  std::vector<std::unique_ptr<ReleaseCounter>> counters_;
  int media_filled_ = 0;
  int media_released_ = 0;
  int extra_releases_ = 0;
};

// A handle that GlobalLock cannot lock, made the chosen way; the premise
// of the lock-failure tests, checked by them.
HGLOBAL UnlockableBlock(FailingDataObject::Failure failure);

// A data object for drop tests: serves each format from a fresh global memory
// block holding exactly the bytes given, and records what it was asked for and
// how its media came back.
#pragma once

#include <windows.h>
#include <objidl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "win32/com_ptr.h"

class TestDataObject final : public IDataObject {
 public:
  // How the object answers a request for a served format.
  enum class Answer {
    kServe,                  // S_OK and a global memory block with the bytes
    kQueryGetDataSaysFalse,  // QueryGetData returns S_FALSE
    kQueryGetDataFails,      // QueryGetData returns DV_E_FORMATETC
    kGetDataFails,           // QueryGetData succeeds, GetData returns E_FAIL
    kUnlockableBlock,        // a discarded block: GlobalLock gives null
    kForeignMedium,          // the block handed over as TYMED_GDI
  };

  // The caller owns the one reference.
  static ComPtr<TestDataObject> Create();

  // Serves format with a block of exactly these bytes (any earlier bytes for
  // format are replaced). Formats are offered in the order first served.
  void Serve(CLIPFORMAT format, std::string_view block_bytes, Answer answer = Answer::kServe);

  // Calls in order, whatever their result.
  const std::vector<CLIPFORMAT>& queried_formats() const { return queried_formats_; }
  const std::vector<CLIPFORMAT>& fetched_formats() const { return fetched_formats_; }
  // False once a request asked for anything but the content of one global
  // memory block ({format, null, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}); such a
  // request is refused with DV_E_FORMATETC.
  bool all_requests_well_formed() const { return all_requests_well_formed_; }

  // Media handed out by successful GetData calls, those released (each frees
  // its block), and releases beyond the one each medium expects.
  int media_served() const { return media_served_; }
  int media_released() const { return media_released_; }
  int extra_releases() const { return extra_releases_; }

  // The current count, read through an AddRef and Release pair.
  ULONG reference_count();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID interface_id, void** object) noexcept override;
  ULONG STDMETHODCALLTYPE AddRef() noexcept override;
  ULONG STDMETHODCALLTYPE Release() noexcept override;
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
  class MediumOwner;
  struct ServedFormat {
    CLIPFORMAT format;
    std::string bytes;
    Answer answer;
  };

  TestDataObject() = default;
  ~TestDataObject();

  const ServedFormat* Find(const FORMATETC* request);
  void NoteMediumReleased() { ++media_released_; }
  void NoteExtraRelease() { ++extra_releases_; }

  LONG reference_count_ = 1;
  std::vector<ServedFormat> served_;
  std::vector<CLIPFORMAT> queried_formats_;
  std::vector<CLIPFORMAT> fetched_formats_;
  bool all_requests_well_formed_ = true;
  // Kept until the object goes, so that a release too many is counted
  // instead of touching freed memory.
  std::vector<std::unique_ptr<MediumOwner>> media_;
  int media_served_ = 0;
  int media_released_ = 0;
  int extra_releases_ = 0;
};

// The identifier of a clipboard format registered by name.
CLIPFORMAT RegisteredFormat(const wchar_t* name);

// The bytes of UTF-16 text, little-endian, with no terminator added.
std::string WideBytes(std::u16string_view text);

// The 20-byte header of a dropped-file list: names offset, drop point (0, 0),
// non-client flag 0, wide flag.
std::string DroppedFileListHeader(std::uint32_t names_offset, bool wide);

// Complete dropped-file lists: the header, each name with its terminator and
// the empty name that ends the list.
std::string DroppedFileListBytes(const std::vector<std::u16string>& names);
std::string NarrowDroppedFileListBytes(const std::vector<std::string>& names);

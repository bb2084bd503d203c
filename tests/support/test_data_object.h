// A data object for drop tests: serves each format from a fresh global memory
// block holding exactly the bytes given, and the contents of virtual files
// ("FileContents", by index) as global memory, a stream or a storage; it
// records what it was asked for and how its media came back, and can offer
// asynchronous extraction.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <shldisp.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// RegisteredFormat
#include "drop/payload_extraction.h"
#include "win32/com_ptr.h"

class TestDataObject final : public IDataObject, public IDataObjectAsyncCapability {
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

  // The medium in which the contents of one virtual file are served.
  enum class Medium {
    kGlobalMemory,  // a block of exactly the bytes
    kStream,        // a memory stream of the bytes, at its start
    kStorage,       // a compound storage: the bytes in stream "Contents", and
                    // their reverse in stream "Part" of storage "Inner"
  };

  // Serves "FileContents" for index with a fresh medium holding bytes on each
  // request that allows that medium.
  void ServeContents(LONG index, std::string_view bytes, Medium medium);
  // Serves the test's own stream or storage for index, one more reference
  // each time.
  void ServeContents(LONG index, ComPtr<IStream> stream);
  void ServeContents(LONG index, ComPtr<IStorage> storage);

  // Answers for IDataObjectAsyncCapability, its mode as given.
  void OfferAsyncCapability(bool asynchronous);
  int operations_started() const { return operations_started_; }
  int operations_ended() const { return operations_ended_; }
  bool in_operation() const { return operations_started_ > operations_ended_; }
  HRESULT end_result() const { return end_result_; }
  DWORD end_effect() const { return end_effect_; }

  // Calls inside which the test does something of its own before the call is
  // answered: holding it (a source that stops answering), or letting other
  // messages in (a source across processes, whose calls dispatch sent
  // messages while they wait).
  enum class Call {
    kGetData,       // GetData of any format but "FileContents"
    kFileContents,  // GetData of "FileContents"
    kEndOperation,
  };
  // Runs action inside every such call, on the thread that answers it.
  void RunDuring(Call call, std::function<void()> action);

  // Calls in order, whatever their result.
  const std::vector<CLIPFORMAT>& queried_formats() const { return queried_formats_; }
  const std::vector<CLIPFORMAT>& fetched_formats() const { return fetched_formats_; }
  // The indexes of "FileContents" requests, in order.
  const std::vector<LONG>& fetched_contents() const { return fetched_contents_; }
  // False once a request asked for anything but the content of one global
  // memory block ({format, null, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}) or the
  // contents of a served index in a set of media that holds the served one;
  // such a request is refused with DV_E_FORMATETC.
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

  HRESULT STDMETHODCALLTYPE SetAsyncMode(BOOL asynchronous) noexcept override;
  HRESULT STDMETHODCALLTYPE GetAsyncMode(BOOL* asynchronous) noexcept override;
  HRESULT STDMETHODCALLTYPE StartOperation(IBindCtx* reserved) noexcept override;
  HRESULT STDMETHODCALLTYPE InOperation(BOOL* in_operation) noexcept override;
  HRESULT STDMETHODCALLTYPE EndOperation(HRESULT result, IBindCtx* reserved,
                                         DWORD effect) noexcept override;

 private:
  class MediumOwner;
  struct ServedFormat {
    CLIPFORMAT format;
    std::string bytes;
    Answer answer;
  };
  struct ServedContents {
    std::string bytes;
    Medium medium;
    ComPtr<IStream> stream;
    ComPtr<IStorage> storage;
  };

  TestDataObject() = default;
  ~TestDataObject();

  const ServedFormat* Find(const FORMATETC* request);
  void RunActionFor(Call call) noexcept;
  const ServedContents* FindContents(const FORMATETC* request);
  HRESULT ServeMedium(const ServedContents& contents, STGMEDIUM* medium);
  HRESULT HandOut(STGMEDIUM* medium, DWORD tymed, HGLOBAL block);
  void NoteMediumReleased() { ++media_released_; }
  void NoteExtraRelease() { ++extra_releases_; }

  LONG reference_count_ = 1;
  std::map<Call, std::function<void()>> actions_;
  std::vector<ServedFormat> served_;
  std::map<LONG, ServedContents> contents_;
  CLIPFORMAT contents_format_ = RegisteredFormat(L"FileContents");
  bool async_offered_ = false;
  BOOL async_mode_ = FALSE;
  int operations_started_ = 0;
  int operations_ended_ = 0;
  HRESULT end_result_ = E_UNEXPECTED;
  DWORD end_effect_ = DROPEFFECT_NONE;
  std::vector<CLIPFORMAT> queried_formats_;
  std::vector<CLIPFORMAT> fetched_formats_;
  std::vector<LONG> fetched_contents_;
  bool all_requests_well_formed_ = true;
  // Kept until the object goes, so that a release too many is counted
  // instead of touching freed memory.
  std::vector<std::unique_ptr<MediumOwner>> media_;
  int media_served_ = 0;
  int media_released_ = 0;
  int extra_releases_ = 0;
};

// The compound storage kStorage serves for these bytes.
ComPtr<IStorage> CompoundStorageHolding(std::string_view bytes);

// The bytes of UTF-16 text, little-endian, with no terminator added.
std::string WideBytes(std::u16string_view text);

// The 20-byte header of a dropped-file list: names offset, drop point (0, 0),
// non-client flag 0, wide flag.
std::string DroppedFileListHeader(std::uint32_t names_offset, bool wide);

// Complete dropped-file lists: the header, each name with its terminator and
// the empty name that ends the list.
std::string DroppedFileListBytes(const std::vector<std::u16string>& names);
std::string NarrowDroppedFileListBytes(const std::vector<std::string>& names);

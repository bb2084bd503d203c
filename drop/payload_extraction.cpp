#include "drop/payload_extraction.h"

#include <climits>
#include <cstring>
#include <utility>

#include "win32/global_lock.h"
#include "drop/link_rules.h"
#include "win32/stg_medium.h"
#include "drop/text_block.h"
#include "win32/utf8_conversion.h"

namespace {

FORMATETC GlobalMemoryRequest(CLIPFORMAT format) {
  return FORMATETC{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
}

std::string WideUnitsToUtf8(const void* units, std::size_t count) {
  return Utf16ToUtf8(std::wstring_view(static_cast<const wchar_t*>(units), count));
}

std::string AnsiBytesToUtf8(const void* bytes, std::size_t count) {
  return AnsiToUtf8(std::string_view(static_cast<const char*>(bytes), count));
}

// Copied rather than viewed in place: wide names may start at an odd offset.
void CopyWideName(const unsigned char* units, std::size_t length, std::wstring& name) {
  name.resize(length);
  std::memcpy(name.data(), units, length * sizeof(wchar_t));
}

// Read the way the shell reads a narrow name for a wide caller: its bytes and
// terminator converted with the ANSI code page into length + 1 units, of which
// length are kept, so that a conversion giving fewer units leaves zeros after
// them.
void ConvertNarrowName(const unsigned char* bytes, std::size_t length, std::wstring& name) {
  name.assign(length + 1, L'\0');
  // Beyond what the system call counts in int the conversion fails, as the
  // shell's does, and leaves the units zero.
  if (length < static_cast<std::size_t>(INT_MAX)) {
    const int count = static_cast<int>(length) + 1;
    ::MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(bytes), count, name.data(),
                          count);
  }
  name.resize(length);
}

}  // namespace

CLIPFORMAT RegisteredFormat(const wchar_t* name) {
  return static_cast<CLIPFORMAT>(::RegisterClipboardFormatW(name));
}

bool FetchGlobalMemory(IDataObject* data, CLIPFORMAT format, ScopedStgMedium& medium) {
  FORMATETC request = GlobalMemoryRequest(format);
  if (data->QueryGetData(&request) != S_OK) return false;
  STGMEDIUM filled{};
  if (data->GetData(&request, &filled) != S_OK) return false;
  medium = ScopedStgMedium(filled);
  return true;
}

bool HoldsGlobalMemory(const STGMEDIUM& medium) { return medium.tymed == TYMED_HGLOBAL; }

void CollectDroppedItems(IDataObject* data, std::vector<std::string>& items) {
  if (data == nullptr) return;
  ReadDroppedFileList(data, items);

  struct TextFormat {
    CLIPFORMAT format;
    TextEncoding encoding;
  };
  const TextFormat text_formats[] = {
      {RegisteredFormat(L"UniformResourceLocatorW"), TextEncoding::kUtf16},
      {CF_UNICODETEXT, TextEncoding::kUtf16},
      {RegisteredFormat(L"text/uri-list"), TextEncoding::kUtf8},
      {RegisteredFormat(L"HTML Format"), TextEncoding::kUtf8},
      {RegisteredFormat(L"UniformResourceLocator"), TextEncoding::kAnsi},
      {CF_TEXT, TextEncoding::kAnsi},
  };
  for (const TextFormat& text_format : text_formats) {
    if (!items.empty()) return;
    ExtractFormatLinks(data, text_format.format, text_format.encoding, items);
  }
}

void ReadDroppedFileList(IDataObject* data, std::vector<std::string>& items) {
  if (data == nullptr) return;
  ScopedStgMedium medium;
  if (!FetchGlobalMemory(data, CF_HDROP, medium)) return;
  if (!HoldsGlobalMemory(medium.get())) return;
  const ScopedGlobalLock lock(medium.get().hGlobal);
  if (!lock) return;
  AppendDroppedFilePaths(lock.data(), lock.size(), items);
}

void AppendDroppedFilePaths(const void* block, std::size_t size, std::vector<std::string>& items) {
  // The list comes from another program: it may lack its terminators or
  // point its names elsewhere, so nothing is read before the check.
  const auto shape = CheckDroppedFileList(block, size);
  if (!shape || shape->name_count == 0) return;

  // The names are found by walking the checked block, not by asking the
  // shell for each index: it walks the list from its start every time, which
  // makes a large drop quadratic.
  const auto* bytes = static_cast<const unsigned char*>(block);
  std::wstring name;
  for (const DroppedFileName& span : DroppedFileNames(block, size, *shape)) {
    if (shape->wide) {
      CopyWideName(bytes + span.offset, span.length, name);
    } else {
      ConvertNarrowName(bytes + span.offset, span.length, name);
    }
    std::string path = Utf16ToUtf8(name);
    TrimTrailingBlanks(path);
    if (!path.empty()) items.push_back(std::move(path));
  }
}

void ExtractFormatLinks(IDataObject* data, CLIPFORMAT format, TextEncoding encoding,
                        std::vector<std::string>& items) {
  if (data == nullptr) return;
  std::string text;
  {
    ScopedStgMedium medium;
    if (!FetchGlobalMemory(data, format, medium)) return;
    text = ReadGlobalText(medium.get(), encoding);
  }
  // A whole-text item takes the text over instead of copying what may be
  // megabytes of it.
  AppendOwnedTextOrLinks(std::move(text), items);
}

std::string ReadGlobalText(const STGMEDIUM& medium, TextEncoding encoding) {
  if (!HoldsGlobalMemory(medium)) return {};
  const ScopedGlobalLock lock(medium.hGlobal);
  if (!lock) return {};
  return ReadBlockText(lock.data(), lock.size(), encoding,
                       encoding == TextEncoding::kUtf16 ? &WideUnitsToUtf8 : &AnsiBytesToUtf8);
}

std::string AnsiToUtf8(std::string_view text) { return Utf16ToUtf8(AnsiToWide(text)); }

std::wstring AnsiToWide(std::string_view text) {
  if (text.empty()) return {};
  // The system call counts in int; a longer text is a failed conversion.
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return {};
  const int bytes = static_cast<int>(text.size());
  const int units = ::MultiByteToWideChar(CP_ACP, 0, text.data(), bytes, nullptr, 0);
  if (units <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text.data(), bytes, wide.data(), units);
  return wide;
}

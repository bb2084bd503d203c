// Owner of a Windows Runtime string. The string functions are looked up in
// combase.dll, so the program also starts where the runtime is missing.
#pragma once

#include <windows.h>

#include <hstring.h>

#include <string_view>
#include <utility>

class UniqueHString {
 public:
  UniqueHString() noexcept = default;
  // Empty (null, which the runtime reads as "") when the text cannot be made.
  static UniqueHString Make(std::wstring_view text) noexcept;
  ~UniqueHString();
  UniqueHString(UniqueHString&& other) noexcept;
  UniqueHString& operator=(UniqueHString&& other) noexcept;
  UniqueHString(const UniqueHString&) = delete;
  UniqueHString& operator=(const UniqueHString&) = delete;

  HSTRING get() const noexcept { return string_; }

 private:
  HSTRING string_ = nullptr;
};

// The text of a runtime string (null reads as ""); empty when the runtime is missing.
std::wstring_view HStringText(HSTRING string) noexcept;

namespace hstring_detail {

using CreateStringFunction = HRESULT(WINAPI*)(const wchar_t*, UINT32, HSTRING*);
using DeleteStringFunction = HRESULT(WINAPI*)(HSTRING);
using RawBufferFunction = const wchar_t*(WINAPI*)(HSTRING, UINT32*);

struct StringFunctions {
  CreateStringFunction create = nullptr;
  DeleteStringFunction remove = nullptr;
  RawBufferFunction raw_buffer = nullptr;
};

// Looked up once; combase.dll stays loaded for the process.
inline const StringFunctions& Functions() noexcept {
  static const StringFunctions functions = [] {
    StringFunctions found;
    HMODULE combase = LoadLibraryW(L"combase.dll");
    if (combase == nullptr) return found;
    found.create = reinterpret_cast<CreateStringFunction>(
        reinterpret_cast<void*>(GetProcAddress(combase, "WindowsCreateString")));
    found.remove = reinterpret_cast<DeleteStringFunction>(
        reinterpret_cast<void*>(GetProcAddress(combase, "WindowsDeleteString")));
    found.raw_buffer = reinterpret_cast<RawBufferFunction>(
        reinterpret_cast<void*>(GetProcAddress(combase, "WindowsGetStringRawBuffer")));
    if (found.create == nullptr || found.remove == nullptr || found.raw_buffer == nullptr) {
      return StringFunctions{};
    }
    return found;
  }();
  return functions;
}

}  // namespace hstring_detail

inline UniqueHString UniqueHString::Make(std::wstring_view text) noexcept {
  UniqueHString made;
  const hstring_detail::StringFunctions& functions = hstring_detail::Functions();
  if (functions.create == nullptr || text.size() > 0xFFFFFFFFu) return made;
  if (FAILED(functions.create(text.data(), static_cast<UINT32>(text.size()), &made.string_))) {
    made.string_ = nullptr;
  }
  return made;
}

inline UniqueHString::~UniqueHString() {
  if (string_ != nullptr) hstring_detail::Functions().remove(string_);
}

inline UniqueHString::UniqueHString(UniqueHString&& other) noexcept
    : string_(std::exchange(other.string_, nullptr)) {}

inline UniqueHString& UniqueHString::operator=(UniqueHString&& other) noexcept {
  if (this != &other) {
    if (string_ != nullptr) hstring_detail::Functions().remove(string_);
    string_ = std::exchange(other.string_, nullptr);
  }
  return *this;
}

inline std::wstring_view HStringText(HSTRING string) noexcept {
  const hstring_detail::StringFunctions& functions = hstring_detail::Functions();
  if (string == nullptr || functions.raw_buffer == nullptr) return {};
  UINT32 length = 0;
  const wchar_t* text = functions.raw_buffer(string, &length);
  return text == nullptr ? std::wstring_view() : std::wstring_view(text, length);
}

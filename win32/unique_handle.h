// Owners of one Windows handle each: the handle is closed exactly once, by
// its kind's close call, when the owner goes or is given another handle.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <utility>

// Traits name the handle type, the value that means "none" and the call that
// closes a handle; Close is never given the "none" value.
template <typename Traits>
class UniqueHandle {
 public:
  using Handle = typename Traits::Handle;

  UniqueHandle() noexcept = default;
  explicit UniqueHandle(Handle handle) noexcept : handle_(handle) {}
  ~UniqueHandle() { reset(); }

  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  Handle get() const noexcept { return handle_; }
  explicit operator bool() const noexcept { return handle_ != Traits::None(); }

  // Gives up ownership without closing: for a handle that another party has
  // taken over or that is already being destroyed.
  [[nodiscard]] Handle release() noexcept { return std::exchange(handle_, Traits::None()); }

  void reset(Handle handle = Traits::None()) noexcept {
    const Handle previous = std::exchange(handle_, handle);
    if (previous != Traits::None()) Traits::Close(previous);
  }

 private:
  Handle handle_ = Traits::None();
};

struct WindowHandleTraits {
  using Handle = HWND;
  static Handle None() noexcept { return nullptr; }
  static void Close(Handle window) noexcept { ::DestroyWindow(window); }
};
// A window, destroyed with DestroyWindow (which re-enters its window
// procedure with WM_DESTROY and WM_NCDESTROY).
using UniqueWindow = UniqueHandle<WindowHandleTraits>;

struct ModuleHandleTraits {
  using Handle = HMODULE;
  static Handle None() noexcept { return nullptr; }
  static void Close(Handle module) noexcept { ::FreeLibrary(module); }
};
// A library loaded with LoadLibrary.
using UniqueModule = UniqueHandle<ModuleHandleTraits>;

struct LocalArgvTraits {
  using Handle = wchar_t**;
  static Handle None() noexcept { return nullptr; }
  static void Close(Handle argv) noexcept { ::LocalFree(argv); }
};
// The argument array that CommandLineToArgvW allocates as one local block.
using UniqueLocalArgv = UniqueHandle<LocalArgvTraits>;

struct LocalMemoryTraits {
  using Handle = HLOCAL;
  static Handle None() noexcept { return nullptr; }
  static void Close(Handle memory) noexcept { ::LocalFree(memory); }
};
// A block the system allocated for the caller with LocalAlloc, such as a
// security descriptor.
using UniqueLocalMemory = UniqueHandle<LocalMemoryTraits>;

struct KernelHandleTraits {
  using Handle = HANDLE;
  static Handle None() noexcept { return nullptr; }
  static void Close(Handle handle) noexcept { ::CloseHandle(handle); }
};
// A kernel object (event, thread, process, ...) whose "none" is null.
using UniqueKernelHandle = UniqueHandle<KernelHandleTraits>;

struct FileHandleTraits {
  using Handle = HANDLE;
  static Handle None() noexcept { return INVALID_HANDLE_VALUE; }
  static void Close(Handle handle) noexcept { ::CloseHandle(handle); }
};
// A file opened with CreateFile, whose "none" is INVALID_HANDLE_VALUE.
using UniqueFileHandle = UniqueHandle<FileHandleTraits>;

struct DropHandleTraits {
  using Handle = HDROP;
  static Handle None() noexcept { return nullptr; }
  static void Close(Handle drop) noexcept { ::DragFinish(drop); }
};
// The file list a WM_DROPFILES message carries, finished with DragFinish.
using UniqueDropHandle = UniqueHandle<DropHandleTraits>;

struct RegistryKeyTraits {
  using Handle = HKEY;
  static Handle None() noexcept { return nullptr; }
  static void Close(Handle key) noexcept { ::RegCloseKey(key); }
};
// A registry key opened or created with RegOpenKeyEx or RegCreateKeyEx.
using UniqueRegistryKey = UniqueHandle<RegistryKeyTraits>;

struct FindHandleTraits {
  using Handle = HANDLE;
  static Handle None() noexcept { return INVALID_HANDLE_VALUE; }
  static void Close(Handle search) noexcept { ::FindClose(search); }
};
// A directory search begun with FindFirstFile.
using UniqueFindHandle = UniqueHandle<FindHandleTraits>;

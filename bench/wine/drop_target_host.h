// What the Windows benchmarks need to run drops through the player's own drop
// target: a hidden window carrying it as the engine's view does, OLE on this
// thread, the target installed and withdrawn, and a messenger that notes each
// "performOperation".
#pragma once

#include <windows.h>
#include <ole2.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "drop/drop_channel.h"
#include "drop/url_drop_target.h"
#include "engine/binary_messenger.h"

// Keeps what the drop target sent last as "performOperation": the size of the
// message and the element count of its list argument.
class DropMessageMeter final : public flutter::BinaryMessenger {
 public:
  void Send(const std::string&, const uint8_t* message, size_t message_size) const override {
    const std::size_t name_size = sizeof kPerformOperationMethod - 1;
    if (message_size < 3 + name_size || message[0] != 7 || message[1] != name_size ||
        std::string_view(reinterpret_cast<const char*>(message + 2), name_size) !=
            kPerformOperationMethod) {
      return;
    }
    const uint8_t* list = message + 2 + name_size;
    const std::size_t rest = message_size - 2 - name_size;
    if (list[0] != 12 || rest < 2) return;
    if (list[1] < 254) {
      item_count_ = list[1];
    } else if (list[1] == 254 && rest >= 4) {
      item_count_ = list[2] | (std::size_t{list[3]} << 8);
    } else if (rest >= 6) {
      item_count_ = list[2] | (std::size_t{list[3]} << 8) | (std::size_t{list[4]} << 16) |
                    (std::size_t{list[5]} << 24);
    }
    message_size_ = message_size;
    ++drops_;
    last_drop_ = std::chrono::steady_clock::now();
  }
  // Drops only send; nothing is received here.
  void SetMessageHandler(const std::string&, flutter::BinaryMessageHandler) override {}

  std::size_t item_count() const { return item_count_; }
  std::size_t message_size() const { return message_size_; }
  int drops() const { return drops_; }
  std::chrono::steady_clock::time_point last_drop() const { return last_drop_; }

 private:
  mutable std::size_t item_count_ = 0;
  mutable std::size_t message_size_ = 0;
  mutable int drops_ = 0;
  mutable std::chrono::steady_clock::time_point last_drop_;
};

// A hidden window to carry the drop target, as the engine's view does.
class DropWindow {
 public:
  DropWindow() {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = ::DefWindowProcW;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"VelunorDropBenchWindow";
    ::RegisterClassW(&window_class);
    window_ = ::CreateWindowExW(0, window_class.lpszClassName, L"", WS_OVERLAPPEDWINDOW, 0, 0, 640,
                                480, nullptr, nullptr, window_class.hInstance, nullptr);
  }
  ~DropWindow() {
    if (window_ != nullptr) ::DestroyWindow(window_);
  }
  DropWindow(const DropWindow&) = delete;
  DropWindow& operator=(const DropWindow&) = delete;

  HWND get() const { return window_; }

 private:
  HWND window_ = nullptr;
};

class OleSession {
 public:
  OleSession() : ok_(SUCCEEDED(::OleInitialize(nullptr))) {}
  ~OleSession() {
    if (ok_) ::OleUninitialize();
  }
  OleSession(const OleSession&) = delete;
  OleSession& operator=(const OleSession&) = delete;

  explicit operator bool() const { return ok_; }

 private:
  bool ok_;
};

// A drop target installed on a window, withdrawn and released at the end.
class BenchDropTarget {
 public:
  BenchDropTarget(HWND window, flutter::BinaryMessenger* messenger)
      : window_(window), target_(InstallUrlDropTarget(window, messenger)) {}
  ~BenchDropTarget() {
    if (target_ == nullptr) return;
    ::RevokeDragDrop(window_);
    target_->Release();
  }
  BenchDropTarget(const BenchDropTarget&) = delete;
  BenchDropTarget& operator=(const BenchDropTarget&) = delete;

  IDropTarget* get() const { return target_; }

 private:
  HWND window_;
  IDropTarget* target_;
};

// Everything a drop benchmark runs its drops through, set up in order.
struct DropHost {
  OleSession ole;
  DropWindow window;
  DropMessageMeter meter;
  BenchDropTarget target{window.get(), &meter};

  bool ready() const { return ole && window.get() != nullptr && target.get() != nullptr; }
};

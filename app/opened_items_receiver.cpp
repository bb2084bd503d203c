/*
 * Gathers item lists queued by other threads into batches and delivers them on the thread that
 * owns the window. An arrival message drains the inbox into batch_, then the batch is either
 * delivered at once or a timer is set that runs the same due check again. batch_ and deliver_ have
 * no lock here, so the methods belong on the window's thread. StopDelivering leaves the batch in
 * place, and TakeUndelivered later joins it with what the inbox still holds.
 */
#include "app/opened_items_receiver.h"

#include <shlwapi.h>

#include <chrono>
#include <exception>
#include <utility>

#include "app/forwarding_protocol.h"
#include "win32/utf16_text.h"
#include "win32/utf8_conversion.h"

namespace {

constexpr wchar_t kReceiverClassName[] = L"VelunorPlayerOpenedItems";
constexpr UINT_PTR kDueTimer = 1;

std::uint64_t NowMs() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

// A class is registered once per process, so a second receiver finds it there already, and that
// error counts as success.
bool RegisterReceiverClass(HINSTANCE instance) {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = DefWindowProcW;
  window_class.hInstance = instance;
  window_class.lpszClassName = kReceiverClassName;
  return ::RegisterClassW(&window_class) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

OpenItemOrder NaturalItemOrder() {
  // Digits compare by value: "Track 2" comes before "Track 10".
  return OpenItemOrder{[](std::u16string_view a, std::u16string_view b) {
                         return ::StrCmpLogicalW(ToWide(a).c_str(), ToWide(b).c_str());
                       },
                       [](std::u16string_view path) {
                         // The file system's own case rules: every unit upper-cased alone,
                         // as an ordinal comparison without regard to case does.
                         std::wstring folded = ToWide(path);
                         ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, folded.data(),
                                         static_cast<int>(folded.size()), folded.data(),
                                         static_cast<int>(folded.size()), nullptr, nullptr, 0);
                         // Paths with the same key count as one: "C:\a.mp3" and "c:\A.MP3" both
                         // give "C:\A.MP3". This mapping keeps the length, so it can write over
                         // its own input.
                         return ToU16(folded);
                       }};
}

OpenedItemsReceiver::OpenedItemsReceiver(ArrivedFunction arrived) : arrived_(std::move(arrived)) {
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  if (RegisterReceiverClass(instance)) {
    window_.reset(::CreateWindowExW(0, kReceiverClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                    nullptr, instance, nullptr));
  }
  // The pointer is stored before the procedure that reads it, so WindowProcedure finds its
  // receiver from its first message on.
  if (window_) {
    ::SetWindowLongPtrW(window_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ::SetWindowLongPtrW(window_.get(), GWLP_WNDPROC,
                        reinterpret_cast<LONG_PTR>(&OpenedItemsReceiver::WindowProcedure));
  }
  // Without a window nothing can be posted: the inbox is closed from the start.
  inbox_ = std::make_shared<OpenedItemsInbox>(window_.get());
}

OpenedItemsReceiver::~OpenedItemsReceiver() {
  inbox_->Close();
  // Members go in reverse order, so window_ is destroyed after inbox_. With the pointer cleared,
  // the messages of that destruction go to DefWindowProcW instead of a receiver half gone.
  if (window_) ::SetWindowLongPtrW(window_.get(), GWLP_USERDATA, 0);
}

void OpenedItemsReceiver::StartDelivering(DeliverFunction deliver) noexcept {
  deliver_ = std::move(deliver);
  // Items that waited for this call may be due already; no new arrival is needed to send them.
  DeliverWhenDue();
}

// A WM_TIMER already queued can still come after KillTimer; DeliverWhenDue then sees the null
// deliver_ and sends nothing.
void OpenedItemsReceiver::StopDelivering() noexcept {
  deliver_ = nullptr;
  if (window_) ::KillTimer(window_.get(), kDueTimer);
}

std::vector<std::u16string> OpenedItemsReceiver::TakeUndelivered() noexcept {
  deliver_ = nullptr;
  std::vector<std::vector<std::wstring>> arrived = inbox_->TakeArrivedAndClose();
  try {
    // These lists join whatever batch_ still held, so Take sorts old and new items together.
    for (std::vector<std::wstring>& items : arrived) {
      std::vector<std::u16string> units;
      units.reserve(items.size());
      for (const std::wstring& item : items) units.push_back(ToU16(item));
      batch_.Add(std::move(units), NowMs());
    }
    return batch_.Take(NaturalItemOrder());
  } catch (const std::exception&) {
    // Out of memory: nothing can be handed on.
    return {};
  }
}

LRESULT CALLBACK OpenedItemsReceiver::WindowProcedure(HWND window, UINT message, WPARAM wparam,
                                                      LPARAM lparam) noexcept {
  auto* receiver =
      reinterpret_cast<OpenedItemsReceiver*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (receiver != nullptr) {
    switch (message) {
      case OpenedItemsInbox::kArrivedMessage:
        receiver->OnArrived();
        return 0;
      case OpenedItemsInbox::kReadyQuestionMessage:
        // Answered here, on the thread that must take the items: a thread
        // that hangs answers nothing, and the launch opens its own window.
        receiver->inbox_->Answer(static_cast<std::uint64_t>(wparam), receiver->deliver_ != nullptr);
        return 0;
      case WM_TIMER:
        // System timers repeat, so this one is killed on its first tick. DeliverWhenDue sets it
        // again if the batch is not due yet.
        if (wparam == kDueTimer) {
          ::KillTimer(window, kDueTimer);
          receiver->DeliverWhenDue();
          return 0;
        }
        break;
    }
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

void OpenedItemsReceiver::OnArrived() noexcept {
  std::vector<std::vector<std::wstring>> arrived = inbox_->TakeArrived();
  // With nothing queued, arrived_ is not called and the player stays where it is.
  if (arrived.empty()) return;
  try {
    const std::uint64_t now = NowMs();
    for (std::vector<std::wstring>& items : arrived) {
      // A batch holds what one message may: a full one goes first.
      if (deliver_ != nullptr && !batch_.empty() && batch_.size() + items.size() > kMaxOpenItems) {
        // With a limit of 100, 80 items waiting and 30 arriving, the 80 are sent now and the 30
        // start the next batch.
        Deliver();
      }
      std::vector<std::u16string> units;
      units.reserve(items.size());
      for (const std::wstring& item : items) units.push_back(ToU16(item));
      batch_.Add(std::move(units), now);
    }
  } catch (const std::exception&) {
    // Out of memory: what could not be added is lost; the rest goes on.
  }
  if (arrived_ != nullptr) arrived_();
  DeliverWhenDue();
}

void OpenedItemsReceiver::DeliverWhenDue() noexcept {
  const std::optional<std::uint64_t> due = batch_.DueAt();
  if (deliver_ == nullptr || !due) return;
  const std::uint64_t now = NowMs();
  // Checked before the unsigned subtraction below, which would wrap for a time already past. Due
  // at 5000 with now at 4800 sets the timer to 200 ms.
  if (now >= *due) {
    Deliver();
    return;
  }
  ::SetTimer(window_.get(), kDueTimer, static_cast<UINT>(*due - now), nullptr);
}

void OpenedItemsReceiver::Deliver() noexcept {
  try {
    const std::vector<std::u16string> items = batch_.Take(NaturalItemOrder());
    std::vector<std::string> utf8;
    utf8.reserve(items.size());
    for (const std::u16string& item : items) utf8.push_back(Utf16ToUtf8(ToWide(item)));
    deliver_(std::move(utf8));
  } catch (const std::exception&) {
    // Out of memory: the batch is lost, later ones still go.
  }
}

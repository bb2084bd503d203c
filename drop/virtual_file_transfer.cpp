#include "drop/virtual_file_transfer.h"

#include <process.h>

#include <atomic>
#include <exception>
#include <mutex>
#include <new>
#include <utility>

#include "drop/virtual_file_extraction.h"
#include "win32/com_initialization.h"
#include "win32/marshalled_interface.h"

// What a worker and the thread that started it share. The worker holds it
// until it ends, so it outlives whatever gives up on the copy first.
struct VirtualFileTransfers::Job {
  VirtualFileDrop drop;
  // Used up by the worker.
  MarshalledInterface data;
  std::atomic<bool> cancel{false};
  // Set once the items are ready.
  UniqueKernelHandle done{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  // Where the end of an asynchronous copy is told, and under which id; null
  // once nobody listens.
  std::atomic<HWND> notify{nullptr};
  std::uint64_t id = 0;

  std::mutex mutex;
  std::vector<std::string> items;

  std::vector<std::string> TakeItems() {
    const std::lock_guard<std::mutex> lock(mutex);
    return std::move(items);
  }
};

namespace {

constexpr wchar_t kWindowClassName[] = L"VelunorVirtualFileTransfers";

UINT FinishedMessage() {
  static const UINT message = ::RegisterWindowMessageW(L"VelunorVirtualFilesCopied");
  return message;
}

HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  ::GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<const wchar_t*>(&FinishedMessage), &module);
  return module;
}

// The source's asynchronous interface, when it has one and its mode is on.
ComPtr<IDataObjectAsyncCapability> AsynchronousSource(IDataObject* data) {
  IDataObjectAsyncCapability* capability = nullptr;
  if (FAILED(data->QueryInterface(__uuidof(IDataObjectAsyncCapability),
                                  reinterpret_cast<void**>(&capability))) ||
      capability == nullptr) {
    return {};
  }
  ComPtr<IDataObjectAsyncCapability> source = ComPtr<IDataObjectAsyncCapability>::Adopt(capability);
  BOOL asynchronous = FALSE;
  if (FAILED(source->GetAsyncMode(&asynchronous)) || !asynchronous) return {};
  return source;
}

}  // namespace

unsigned __stdcall VirtualFileTransfers::RunJob(void* parameter) noexcept {
  const std::unique_ptr<std::shared_ptr<Job>> held(static_cast<std::shared_ptr<Job>*>(parameter));
  Job& job = **held;
  std::vector<std::string> items;
  {
    const ScopedComInitialization com(COINIT_MULTITHREADED);
    // Released before the copy is reported, so that nothing of the source's
    // is still held when it hears of the end.
    const ComPtr<IDataObject> data = job.data.Unmarshal<IDataObject>();
    try {
      if (data) WriteVirtualFiles(data.get(), job.drop, items, job.cancel);
    } catch (const std::exception&) {
      items.clear();
    }
  }
  {
    const std::lock_guard<std::mutex> lock(job.mutex);
    job.items = std::move(items);
  }
  ::SetEvent(job.done.get());
  if (const HWND notify = job.notify.load()) {
    ::PostMessageW(notify, FinishedMessage(), static_cast<WPARAM>(job.id), 0);
  }
  return 0;
}

UniqueKernelHandle VirtualFileTransfers::StartWorker(const std::shared_ptr<Job>& job) noexcept {
  auto* parameter = new (std::nothrow) std::shared_ptr<Job>(job);
  if (parameter == nullptr) return {};
  const uintptr_t thread = ::_beginthreadex(nullptr, 0, &RunJob, parameter, 0, nullptr);
  if (thread == 0) {
    delete parameter;
    return {};
  }
  return UniqueKernelHandle(reinterpret_cast<HANDLE>(thread));
}

VirtualFileTransfers::VirtualFileTransfers(DropEvents& events) noexcept : events_(events) {}

VirtualFileTransfers::~VirtualFileTransfers() { Cancel(); }

VirtualFileTransfers::Outcome VirtualFileTransfers::Transfer(
    IDataObject* data, VirtualFileDrop drop, std::vector<std::string>& items) noexcept {
  try {
    auto job = std::make_shared<Job>();
    job->drop = std::move(drop);
    job->data = MarshalledInterface::Marshal(data);
    if (job->data && job->done) {
      if (ComPtr<IDataObjectAsyncCapability> source = AsynchronousSource(data);
          source && EnsureWindow()) {
        job->id = next_id_++;
        job->notify = window_.get();
        continuing_.reserve(continuing_.size() + 1);
        if (SUCCEEDED(source->StartOperation(nullptr))) {
          if (UniqueKernelHandle worker = StartWorker(job)) {
            continuing_.push_back({job->id, job, std::move(source), std::move(worker)});
            return Outcome::kContinues;
          }
          source->EndOperation(E_FAIL, nullptr, DROPEFFECT_NONE);
        }
        job->notify = nullptr;
      }
      if (const UniqueKernelHandle worker = StartWorker(job)) {
        WaitAnswering(*job);
        if (!job->cancel.load()) items = job->TakeItems();
        return Outcome::kDone;
      }
    }
    // No worker can have the data object: the copy runs here, and the window
    // waits for it.
    const std::atomic<bool> never{false};
    WriteVirtualFiles(data, job->drop, items, never);
  } catch (const std::exception&) {
    items.clear();
  }
  return Outcome::kDone;
}

void VirtualFileTransfers::Cancel() noexcept {
  for (Job* job : waiting_) job->cancel = true;
  std::vector<Continuing> ending = std::move(continuing_);
  continuing_.clear();
  window_.reset();
  for (Continuing& copy : ending) {
    copy.job->notify = nullptr;
    copy.job->cancel = true;
    copy.source->EndOperation(E_ABORT, nullptr, DROPEFFECT_NONE);
  }
}

void VirtualFileTransfers::WaitAnswering(Job& job) noexcept {
  struct Waiting {
    std::vector<Job*>& waiting;
    ~Waiting() { waiting.pop_back(); }
  };
  waiting_.push_back(&job);
  const Waiting waiting{waiting_};
  const HANDLE done = job.done.get();
  while (!job.cancel.load()) {
    const DWORD woken =
        ::MsgWaitForMultipleObjectsEx(1, &done, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (woken == WAIT_OBJECT_0) return;
    if (woken != WAIT_OBJECT_0 + 1) {
      job.cancel = true;
      return;
    }
    MSG message;
    while (!job.cancel.load() && ::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        // The loop that ends on it is further out; the copy is abandoned.
        ::PostQuitMessage(static_cast<int>(message.wParam));
        job.cancel = true;
        return;
      }
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  }
}

bool VirtualFileTransfers::EnsureWindow() noexcept {
  if (window_) return true;
  const HINSTANCE module = ThisModule();
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  if (!::GetClassInfoExW(module, kWindowClassName, &window_class)) {
    window_class = WNDCLASSEXW{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &WindowProcedure;
    window_class.hInstance = module;
    window_class.lpszClassName = kWindowClassName;
    if (!::RegisterClassExW(&window_class)) return false;
  }
  window_.reset(::CreateWindowExW(0, kWindowClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  module, nullptr));
  if (!window_) return false;
  ::SetWindowLongPtrW(window_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  return true;
}

LRESULT CALLBACK VirtualFileTransfers::WindowProcedure(HWND window, UINT message, WPARAM wparam,
                                                       LPARAM lparam) noexcept {
  if (message == FinishedMessage()) {
    auto* self =
        reinterpret_cast<VirtualFileTransfers*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr) self->Finish(static_cast<std::uint64_t>(wparam));
    return 0;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

void VirtualFileTransfers::Finish(std::uint64_t id) noexcept {
  for (auto copy = continuing_.begin(); copy != continuing_.end(); ++copy) {
    if (copy->id != id) continue;
    const Continuing finished = std::move(*copy);
    continuing_.erase(copy);
    std::vector<std::string> items = finished.job->TakeItems();
    const bool delivered = !items.empty();
    events_.PerformOperation(std::move(items));
    finished.source->EndOperation(delivered ? S_OK : E_FAIL, nullptr,
                                  delivered ? DROPEFFECT_COPY : DROPEFFECT_NONE);
    return;
  }
}

#include "drop/virtual_file_transfer.h"

#include <process.h>
#include <shldisp.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <iterator>
#include <mutex>
#include <new>
#include <optional>
#include <utility>

#include "drop/payload_extraction.h"
#include "drop/virtual_file_extraction.h"
#include "win32/call_cancellation.h"
#include "win32/com_initialization.h"
#include "win32/com_ptr.h"
#include "win32/marshalled_interface.h"

// What a worker and the thread that started it share. The worker holds it
// until it ends, so it outlives whatever gives up on the copy first.
struct VirtualFileTransfers::Job {
  VirtualFileDrop drop;
  // Used up by the worker.
  MarshalledInterface data;
  // The worker reads the whole drop, not only its virtual files.
  bool whole_drop = false;
  // The source's operation was started: the worker ends it.
  bool asynchronous = false;
  std::atomic<bool> cancel{false};
  // Set when the worker may begin: for an asynchronous copy, once the drop
  // has returned and this thread has let go of what the drop lent it of the
  // source (a call into the source's process: were the worker already
  // held up in the source, this thread would wait for it).
  UniqueKernelHandle go{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  // Set once the worker holds nothing of the source any more.
  std::atomic<bool> let_go{false};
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
// The timer that sends a drop held up behind an earlier one once its wait ends.
constexpr UINT_PTR kDueTimer = 1;
// A call cancelled while a worker stops may be followed by another (the
// source told that its operation ended, a last release): cancelling is
// repeated this often while the close waits.
constexpr DWORD kCancelRetryMs = 50;
// Handles one wait may take in a single-threaded apartment, which also waits
// for messages.
constexpr std::size_t kMaxWaitHandles = MAXIMUM_WAIT_OBJECTS - 1;

UINT StartMessage() {
  static const UINT message = ::RegisterWindowMessageW(L"VelunorVirtualFilesCopyStarts");
  return message;
}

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

ComPtr<IDataObjectAsyncCapability> AsyncCapability(IDataObject* data) {
  IDataObjectAsyncCapability* capability = nullptr;
  if (FAILED(data->QueryInterface(__uuidof(IDataObjectAsyncCapability),
                                  reinterpret_cast<void**>(&capability))) ||
      capability == nullptr) {
    return {};
  }
  return ComPtr<IDataObjectAsyncCapability>::Adopt(capability);
}

// The source's asynchronous interface, when it has one and its mode is on.
ComPtr<IDataObjectAsyncCapability> AsynchronousSource(IDataObject* data) {
  ComPtr<IDataObjectAsyncCapability> source = AsyncCapability(data);
  BOOL asynchronous = FALSE;
  if (!source || FAILED(source->GetAsyncMode(&asynchronous)) || !asynchronous) return {};
  return source;
}

// Whether object is a proxy for an object in another apartment. Answered by
// the proxy itself, without a call into the source; an object of this
// apartment has no such interface.
bool IsProxy(IUnknown* object) noexcept {
  IClientSecurity* proxy = nullptr;
  if (FAILED(object->QueryInterface(IID_IClientSecurity, reinterpret_cast<void**>(&proxy))) ||
      proxy == nullptr) {
    return false;
  }
  proxy->Release();
  return true;
}

// Keeps data, and this thread's apartment, until the process ends, when data
// is a proxy for an object in another apartment: letting go of either is a
// call into the source (OLE lets go of a drop's data object on this thread
// once the drop returns, and the apartment's end lets go of every proxy it
// still has), and a source that keeps a worker stuck would keep this thread,
// and with it the process's end, waiting as well.
void KeepUnansweringSource(IDataObject* data) noexcept {
  if (!IsProxy(data)) return;
  data->AddRef();
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

bool Ended(HANDLE thread) { return ::WaitForSingleObject(thread, 0) == WAIT_OBJECT_0; }

// Reads a drop the way the drop target does when the source is in its own
// apartment (see url_drop_target.cpp), on the worker: items first, else the
// virtual files, whose source's operation is started when it is asynchronous.
// Stops between calls once cancel is set.
void ReadWholeDrop(IDataObject* data, VirtualFileDrop& drop, bool& asynchronous,
                   std::vector<std::string>& items, const std::atomic<bool>& cancel) {
  if (cancel.load()) return;
  CollectDroppedItems(data, items);
  if (!items.empty() || cancel.load()) return;
  std::optional<VirtualFileDrop> virtual_files = ReadVirtualFileDrop(data);
  if (!virtual_files || cancel.load()) return;
  drop = std::move(*virtual_files);
  if (const ComPtr<IDataObjectAsyncCapability> source = AsynchronousSource(data)) {
    asynchronous = !cancel.load() && SUCCEEDED(source->StartOperation(nullptr));
  }
  WriteVirtualFiles(data, drop, items, cancel);
}

}  // namespace

unsigned __stdcall VirtualFileTransfers::RunJob(void* parameter) noexcept {
  const std::unique_ptr<std::shared_ptr<Job>> held(static_cast<std::shared_ptr<Job>*>(parameter));
  Job& job = **held;
  const ScopedComInitialization com(COINIT_MULTITHREADED);
  // The closing thread cancels whatever call into the source this thread is
  // stuck in.
  const ScopedCallCancellation cancellable;
  ::WaitForSingleObject(job.go.get(), INFINITE);
  {
    // Released before the apartment ends, on this thread: letting go of a
    // source's object may be a call into its process too.
    const ComPtr<IDataObject> data = job.data.Unmarshal<IDataObject>();
    std::vector<std::string> items;
    try {
      if (data && job.whole_drop) {
        ReadWholeDrop(data.get(), job.drop, job.asynchronous, items, job.cancel);
      } else if (data) {
        WriteVirtualFiles(data.get(), job.drop, items, job.cancel);
      }
    } catch (const std::exception&) {
      items.clear();
    }
    const bool delivered = !items.empty() && !job.cancel.load();
    {
      const std::lock_guard<std::mutex> lock(job.mutex);
      job.items = std::move(items);
    }
    ::SetEvent(job.done.get());
    if (const HWND notify = job.notify.load()) {
      ::PostMessageW(notify, FinishedMessage(), static_cast<WPARAM>(job.id), 0);
    }
    if (job.asynchronous && data) {
      // The window has the items already: a source slow to hear of the end
      // delays nothing but this thread.
      if (const ComPtr<IDataObjectAsyncCapability> source = AsyncCapability(data.get())) {
        const HRESULT result = job.cancel.load() ? E_ABORT : delivered ? S_OK : E_FAIL;
        source->EndOperation(result, nullptr, delivered ? DROPEFFECT_COPY : DROPEFFECT_NONE);
      }
    }
  }
  job.let_go = true;
  return 0;
}

bool VirtualFileTransfers::StartWorker(const std::shared_ptr<Job>& job) noexcept {
  if (cancelled_) return false;
  std::erase_if(workers_, [](const Worker& worker) { return Ended(worker.thread.get()); });
  try {
    workers_.reserve(workers_.size() + 1);
  } catch (const std::exception&) {
    return false;
  }
  auto* parameter = new (std::nothrow) std::shared_ptr<Job>(job);
  if (parameter == nullptr) return false;
  unsigned thread_id = 0;
  const uintptr_t thread = ::_beginthreadex(nullptr, 0, &RunJob, parameter, 0, &thread_id);
  if (thread == 0) {
    delete parameter;
    return false;
  }
  workers_.push_back(Worker{job, UniqueKernelHandle(reinterpret_cast<HANDLE>(thread)), thread_id});
  return true;
}

VirtualFileTransfers::VirtualFileTransfers(DropEvents& events) noexcept : events_(events) {}

VirtualFileTransfers::~VirtualFileTransfers() { Cancel(); }

VirtualFileTransfers::Outcome VirtualFileTransfers::Transfer(
    IDataObject* data, VirtualFileDrop drop, DropOrder::Place place,
    std::vector<std::string>& items) noexcept {
  if (cancelled_) return Outcome::kDone;
  try {
    auto job = std::make_shared<Job>();
    job->drop = std::move(drop);
    job->data = MarshalledInterface::Marshal(data);
    if (job->data && job->done && job->go) {
      switch (StartAsynchronousCopy(data, place, job)) {
        case Start::kStarted:
          return Outcome::kContinues;
        case Start::kCancelled:
          return Outcome::kDone;
        case Start::kNotAsynchronous:
          break;
      }
      ::SetEvent(job->go.get());
      if (StartWorker(job)) {
        WaitAnswering(*job);
        if (!job->cancel.load()) {
          items = job->TakeItems();
        } else if (cancelled_ && !job->let_go.load()) {
          // The window closed on a source that still keeps the worker.
          KeepUnansweringSource(data);
        }
        return Outcome::kDone;
      }
    }
    if (cancelled_) return Outcome::kDone;
    // No worker can have the data object: the copy runs here, and the window
    // waits for it.
    const std::atomic<bool> never{false};
    WriteVirtualFiles(data, job->drop, items, never);
  } catch (const std::exception&) {
    items.clear();
  }
  return Outcome::kDone;
}

bool VirtualFileTransfers::ExtractElsewhere(IDataObject* data, DropOrder::Place place) noexcept {
  if (cancelled_ || data == nullptr || !IsProxy(data) || !EnsureWindow()) return false;
  try {
    continuing_.reserve(continuing_.size() + 1);
    auto job = std::make_shared<Job>();
    job->whole_drop = true;
    job->data = MarshalledInterface::Marshal(data);
    if (!job->data || !job->done || !job->go) return false;
    job->id = next_id_++;
    job->notify = window_.get();
    if (!StartWorker(job)) return false;
    continuing_.push_back(Continuing{job->id, place, job});
    // Handled once the drop has returned and OLE has let go of the source's
    // object on this thread. Should the message not go, the worker begins at
    // once: a source that never answers may then hold this thread when OLE
    // lets go of it, as it did before drops were read on workers.
    if (!::PostMessageW(window_.get(), StartMessage(), static_cast<WPARAM>(job->id), 0)) {
      ::SetEvent(job->go.get());
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void VirtualFileTransfers::EndDrop(DropOrder::Place place,
                                   std::vector<std::string> items) noexcept {
  events_.EndDrop(place, std::move(items));
  ArmDueTimer();
}

void VirtualFileTransfers::ArmDueTimer() noexcept {
  const std::optional<DWORD> due = events_.DueInMs();
  if (!due || !EnsureWindow()) return;
  // One timer, set again for whichever drop is due first; a late tick sends
  // nothing early.
  ::SetTimer(window_.get(), kDueTimer, std::max<DWORD>(*due, USER_TIMER_MINIMUM), nullptr);
}

VirtualFileTransfers::Start VirtualFileTransfers::StartAsynchronousCopy(
    IDataObject* data, DropOrder::Place place, const std::shared_ptr<Job>& job) noexcept {
  // Released before the drop returns, as everything this thread holds of the
  // source.
  const ComPtr<IDataObjectAsyncCapability> source = AsynchronousSource(data);
  if (!source || !EnsureWindow()) return Start::kNotAsynchronous;
  try {
    continuing_.reserve(continuing_.size() + 1);
  } catch (const std::exception&) {
    return Start::kNotAsynchronous;
  }
  if (FAILED(source->StartOperation(nullptr))) return Start::kNotAsynchronous;
  // Still inside the drop: the source may be told here when the copy cannot
  // go on.
  if (cancelled_) {
    // The window closed while the source was starting.
    source->EndOperation(E_ABORT, nullptr, DROPEFFECT_NONE);
    return Start::kCancelled;
  }
  job->asynchronous = true;
  job->id = next_id_++;
  job->notify = window_.get();
  if (StartWorker(job)) {
    continuing_.push_back(Continuing{job->id, place, job});
    // Handled once the drop has returned.
    if (!::PostMessageW(window_.get(), StartMessage(), static_cast<WPARAM>(job->id), 0)) {
      ::SetEvent(job->go.get());
    }
    return Start::kStarted;
  }
  job->asynchronous = false;
  job->notify = nullptr;
  source->EndOperation(E_FAIL, nullptr, DROPEFFECT_NONE);
  return Start::kNotAsynchronous;
}

void VirtualFileTransfers::Cancel() noexcept {
  if (cancelled_) return;
  cancelled_ = true;
  for (Job* job : waiting_) job->cancel = true;
  for (Continuing& copy : continuing_) copy.job->notify = nullptr;
  continuing_.clear();
  window_.reset();
  for (Worker& worker : workers_) {
    worker.job->cancel = true;
    ::SetEvent(worker.job->go.get());
  }
  AwaitWorkers();
}

void VirtualFileTransfers::AwaitWorkers() noexcept {
  const ULONGLONG deadline = ::GetTickCount64() + kWorkerWaitMs;
  for (;;) {
    std::erase_if(workers_, [](const Worker& worker) { return Ended(worker.thread.get()); });
    if (workers_.empty()) return;
    for (const Worker& worker : workers_) CancelCallOfThread(worker.thread_id);
    const ULONGLONG now = ::GetTickCount64();
    if (now >= deadline) break;
    const auto slice = static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, kCancelRetryMs));
    HANDLE handles[kMaxWaitHandles];
    const std::size_t count = std::min(workers_.size(), std::size(handles));
    for (std::size_t i = 0; i < count; ++i) handles[i] = workers_[i].thread.get();
    DWORD index = 0;
    // Serves calls into this apartment (a source living in it answers the
    // workers through them) and nothing else: this runs inside the window's
    // destruction.
    if (::CoWaitForMultipleHandles(0, slice, static_cast<ULONG>(count), handles, &index) ==
        CO_E_NOTINITIALIZED) {
      ::WaitForMultipleObjects(static_cast<DWORD>(count), handles, FALSE, slice);
    }
  }
  // Those still stuck in a source end on their own, holding their jobs.
  workers_.clear();
}

void VirtualFileTransfers::WaitAnswering(Job& job) noexcept {
  struct Waiting {
    std::vector<Job*>& waiting;
    ~Waiting() { waiting.pop_back(); }
  };
  try {
    waiting_.push_back(&job);
  } catch (const std::exception&) {
    ::WaitForSingleObject(job.done.get(), INFINITE);
    return;
  }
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
  if (message == WM_TIMER && wparam == kDueTimer) {
    ::KillTimer(window, kDueTimer);
    auto* self =
        reinterpret_cast<VirtualFileTransfers*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr) {
      self->events_.SendDue();
      self->ArmDueTimer();
    }
    return 0;
  }
  if (message == StartMessage() || message == FinishedMessage()) {
    auto* self =
        reinterpret_cast<VirtualFileTransfers*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) return 0;
    if (message == StartMessage()) {
      self->Go(static_cast<std::uint64_t>(wparam));
    } else {
      self->Finish(static_cast<std::uint64_t>(wparam));
    }
    return 0;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

void VirtualFileTransfers::Go(std::uint64_t id) noexcept {
  for (const Continuing& copy : continuing_) {
    if (copy.id == id) ::SetEvent(copy.job->go.get());
  }
}

void VirtualFileTransfers::Finish(std::uint64_t id) noexcept {
  for (auto copy = continuing_.begin(); copy != continuing_.end(); ++copy) {
    if (copy->id != id) continue;
    const Continuing finished = std::move(*copy);
    continuing_.erase(copy);
    EndDrop(finished.place, finished.job->TakeItems());
    return;
  }
}

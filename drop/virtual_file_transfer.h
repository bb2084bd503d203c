// Copying a drop's virtual files on a worker thread, so that the window keeps
// answering while another program hands the bytes over. A source that supports
// asynchronous extraction lets the drop end at once and hears when the copy is
// done; any other source waits inside its drop while this thread goes on
// answering its messages.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <shldisp.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "drop/drop_events.h"
#include "drop/virtual_file_extraction.h"
#include "win32/com_ptr.h"
#include "win32/unique_handle.h"

class VirtualFileTransfers {
 public:
  // Finished asynchronous copies are reported through events, on the thread
  // that makes the object. The events must outlive it.
  explicit VirtualFileTransfers(DropEvents& events) noexcept;
  // Cancels.
  ~VirtualFileTransfers();
  VirtualFileTransfers(const VirtualFileTransfers&) = delete;
  VirtualFileTransfers& operator=(const VirtualFileTransfers&) = delete;

  enum class Outcome {
    // items holds what was copied (nothing when cancelled meanwhile).
    kDone,
    // The copy goes on; its "performOperation" follows later from this
    // thread, then the source's operation is ended with the drop's effect.
    kContinues,
  };

  // Copies the virtual files of a drop (see virtual_file_extraction.h). With
  // a source in asynchronous mode that starts the operation, returns
  // kContinues at once. Otherwise returns kDone once the copy is done, having
  // dispatched this thread's messages meanwhile; a quit message ends the wait
  // and stays queued. Where the data object cannot be handed to a worker, it
  // is copied on this thread.
  Outcome Transfer(IDataObject* data, VirtualFileDrop drop,
                   std::vector<std::string>& items) noexcept;

  // Stops every copy: none of them reports anything after this, sources of
  // asynchronous copies hear that their operation ended without a drop, and a
  // Transfer waiting for its copy returns. Waits for no worker: each one ends
  // on its own, removing what it wrote.
  void Cancel() noexcept;

 private:
  struct Job;
  struct Continuing {
    std::uint64_t id;
    std::shared_ptr<Job> job;
    ComPtr<IDataObjectAsyncCapability> source;
    UniqueKernelHandle worker;
  };

  // The worker: copies with the job's data object in an apartment of its own,
  // then reports. Its handle is none when no thread could be started, in
  // which case the job is as it was.
  static unsigned __stdcall RunJob(void* parameter) noexcept;
  static UniqueKernelHandle StartWorker(const std::shared_ptr<Job>& job) noexcept;

  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam,
                                          LPARAM lparam) noexcept;
  bool EnsureWindow() noexcept;
  void Finish(std::uint64_t id) noexcept;
  void WaitAnswering(Job& job) noexcept;

  DropEvents& events_;
  // A message-only window that hears of finished asynchronous copies.
  UniqueWindow window_;
  std::vector<Continuing> continuing_;
  // Jobs whose Transfer is waiting, innermost last.
  std::vector<Job*> waiting_;
  std::uint64_t next_id_ = 1;
};

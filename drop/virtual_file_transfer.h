// Reading drops on worker threads, so that the window keeps answering while
// another program hands its data over. A drop from another apartment (another
// process's source) is read whole on a worker (ExtractElsewhere): the drop
// returns at once and nothing of it calls the source from this thread. For a
// source of this thread's apartment, only the copy of virtual files runs on a
// worker: a source that supports asynchronous extraction lets the drop end at
// once, and the worker then ends the source's operation itself; any other
// waits inside its drop while this thread goes on answering its messages.
// After a drop has returned, nothing here calls the source from this thread:
// the copy, the end of the source's operation and whatever a cancelled copy
// still says to it all happen on the worker, so a source that stops answering
// stops only the worker.
#pragma once

#include <windows.h>
#include <objidl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "drop/drop_events.h"
#include "drop/drop_order.h"
#include "drop/virtual_file_extraction.h"
#include "win32/unique_handle.h"

class VirtualFileTransfers {
 public:
  // How long Cancel waits, in all, for the workers to end.
  static constexpr DWORD kWorkerWaitMs = 2000;

  // Finished asynchronous copies are ended in events' line, on the thread
  // that makes the object. The events must outlive it.
  explicit VirtualFileTransfers(DropEvents& events) noexcept;
  // Cancels.
  ~VirtualFileTransfers();
  VirtualFileTransfers(const VirtualFileTransfers&) = delete;
  VirtualFileTransfers& operator=(const VirtualFileTransfers&) = delete;

  enum class Outcome {
    // items holds what was copied (nothing when cancelled meanwhile); the
    // caller ends the drop.
    kDone,
    // The copy goes on; the drop at place in events' line is ended with its
    // items once it is done, and the worker then ends the source's
    // operation with the drop's effect.
    kContinues,
  };

  // Copies the virtual files of a drop (see virtual_file_extraction.h). With
  // a source in asynchronous mode that starts the operation, returns
  // kContinues at once. Otherwise returns kDone once the copy is done, having
  // dispatched this thread's messages meanwhile; a quit message ends the wait
  // and stays queued. Where the data object cannot be handed to a worker, it
  // is copied on this thread.
  Outcome Transfer(IDataObject* data, VirtualFileDrop drop, DropOrder::Place place,
                   std::vector<std::string>& items) noexcept;

  // Reads a whole drop on a worker when data is a proxy for an object in
  // another apartment (another process's source): the file list or text
  // formats, else the file group descriptor, an asynchronous source's mode
  // and the start of its operation, then the copy. Returns at once, true when
  // the worker took the drop: its items then end the drop at place in
  // events' line, from this thread. The worker makes its first call into the
  // source only once the drop has returned and this thread has let go of
  // what the drop lent it, so that nothing of the source is ever waited for
  // here. False, having called nothing in the source, when data is an object
  // of this thread's apartment (whoever calls it, it runs here, so it is
  // read here) or no worker can have it; the caller reads the drop itself.
  bool ExtractElsewhere(IDataObject* data, DropOrder::Place place) noexcept;

  // Ends the drop at place in events' line with its items, and wakes this
  // thread when a drop held up behind an earlier one is due.
  void EndDrop(DropOrder::Place place, std::vector<std::string> items) noexcept;

  // Stops every copy: none of them reports anything after this, and a
  // Transfer waiting for its copy returns. Each worker is told to stop, its
  // call into the source (if any) is cancelled, and it removes what it wrote
  // and tells an asynchronous source that its operation ended without a
  // drop. Waits for the workers at most kWorkerWaitMs in all, serving calls
  // into this thread's apartment meanwhile (a source may live in it); a
  // worker still stuck in a source after that ends on its own.
  void Cancel() noexcept;

 private:
  struct Job;
  struct Worker {
    std::shared_ptr<Job> job;
    UniqueKernelHandle thread;
    unsigned thread_id;
  };
  struct Continuing {
    std::uint64_t id;
    DropOrder::Place place;
    std::shared_ptr<Job> job;
  };

  enum class Start {
    kStarted,
    // The source's operation was started and is ended already: the window
    // closed meanwhile.
    kCancelled,
    // Not a source in asynchronous mode, or one whose copy could not start:
    // the copy may still run while the drop waits.
    kNotAsynchronous,
  };

  // Starts the copy of a source in asynchronous mode, after starting its
  // operation.
  Start StartAsynchronousCopy(IDataObject* data, DropOrder::Place place,
                              const std::shared_ptr<Job>& job) noexcept;
  // The worker: copies with the job's data object in an apartment of its own,
  // hands the items over, then ends an asynchronous source's operation.
  static unsigned __stdcall RunJob(void* parameter) noexcept;
  // False when no thread could be started, in which case the job is as it
  // was.
  bool StartWorker(const std::shared_ptr<Job>& job) noexcept;
  // Waits, within the time left, for the workers to end, cancelling their
  // calls into other apartments again and again (a cancelled call may be
  // followed by another); forgets them all.
  void AwaitWorkers() noexcept;

  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam,
                                          LPARAM lparam) noexcept;
  bool EnsureWindow() noexcept;
  // Lets the worker of a continuing copy begin.
  void Go(std::uint64_t id) noexcept;
  void Finish(std::uint64_t id) noexcept;
  // Sets the window's timer for the next drop whose wait ends.
  void ArmDueTimer() noexcept;
  void WaitAnswering(Job& job) noexcept;

  DropEvents& events_;
  // A message-only window that hears of finished asynchronous copies.
  UniqueWindow window_;
  std::vector<Continuing> continuing_;
  // Every worker that may still run.
  std::vector<Worker> workers_;
  // Jobs whose Transfer is waiting, innermost last.
  std::vector<Job*> waiting_;
  std::uint64_t next_id_ = 1;
  // Set by Cancel, for good: no copy starts after it.
  bool cancelled_ = false;
};

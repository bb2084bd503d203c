/*
 * Ties drag and drop, media controls, opened items and the cleanup of old runs to the life of the
 * engine. Each Attach builds an object from the running engine and each Detach drops it.
 * PlayerHost also calls Detach after an Attach that threw, and hooks messages before any Attach,
 * so the methods accept a missing object.
 */
#include "app/player_features.h"

#include <utility>

#include "drop/dropped_files_message.h"
#include "drop/url_drop_target.h"
#include "windowing/file_drop_acceptance.h"

void FolderSweepFeature::Attach(const RunningEngine&) { cleanup_ = EndedRunCleanup::Start(); }

void FolderSweepFeature::Shown() noexcept {
  // Null when Attach failed, as the host calls Shown on each feature regardless.
  if (cleanup_ != nullptr) cleanup_->Begin();
}

void FolderSweepFeature::Detach() noexcept { cleanup_.reset(); }

void DropTargetFeature::Attach(const RunningEngine& engine) {
  view_ = engine.view;
  target_ = ComPtr<IDropTarget>::Adopt(InstallUrlDropTarget(view_, engine.engine.messenger()));
}

void DropTargetFeature::Detach() noexcept {
  if (target_) {
    // Revoked first, so OLE starts no new drag on a target being shut down; view_ is cleared last
    // because this call needs it.
    RevokeDragDrop(view_);
    DetachUrlDropTarget(target_.get());
    target_.Reset();
  }
  view_ = nullptr;
}

void FileDropFallback::Attach(const RunningEngine& engine) {
  events_ = std::make_unique<DropEvents>(engine.engine.messenger());
  view_ = engine.view;
  // Drops are accepted only once events_ and view_ are set, so the first one can be reported.
  AcceptFileDrops(engine.window);
}

std::optional<LRESULT> FileDropFallback::HandleMessage(HWND window, UINT message, WPARAM wparam,
                                                       LPARAM) noexcept {
  if (message != WM_DROPFILES) return std::nullopt;
  const auto drop = reinterpret_cast<HDROP>(wparam);
  if (events_ != nullptr) {
    DeliverDroppedFiles(drop, window, view_, *events_);
  } else {
    // Reached before Attach and after Detach; the message still counts as handled.
    DiscardDroppedFiles(drop);
  }
  return 0;
}

void FileDropFallback::Detach() noexcept {
  if (events_ != nullptr) {
    events_->Detach();
    events_.reset();
  }
  view_ = nullptr;
}

void MediaFeature::Attach(const RunningEngine& engine) {
  session_ = std::make_unique<MediaSession>(engine.window, engine.engine.messenger());
}

std::optional<LRESULT> MediaFeature::HandleMessage(HWND, UINT message, WPARAM wparam,
                                                   LPARAM lparam) noexcept {
  LRESULT result = 0;
  if (session_ != nullptr && session_->HandleWindowMessage(message, wparam, lparam, result)) {
    return result;
  }
  return std::nullopt;
}

void MediaFeature::Detach() noexcept {
  if (session_ != nullptr) {
    session_->Close();
    session_.reset();
  }
}

void OpenChannelFeature::Attach(const RunningEngine& engine) {
  channel_ = std::make_unique<OpenedItemsChannel>(engine.engine.messenger());
}

void OpenChannelFeature::Detach() noexcept { channel_.reset(); }

bool OpenChannelFeature::OpenFiles(std::vector<std::string> items) noexcept {
  // The items are moved in by value, so a caller that gets false no longer has them.
  return channel_ != nullptr && channel_->OpenFiles(std::move(items));
}

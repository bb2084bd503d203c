#include "app/player_host.h"

#include <exception>
#include <utility>

#include "drop/virtual_file_folders.h"

PlayerHost::PlayerHost(std::unique_ptr<FlutterWindow> window) : window_(std::move(window)) {
  for (WindowFeature* feature : features_) window_->AddMessageHook(*feature);
  window_->SetEngineStartedCallback(
      [this](const RunningEngine& engine) { AttachFeatures(engine); });
  window_->SetFirstFrameCallback([this] {
    for (WindowFeature* feature : features_) feature->Shown();
  });
  window_->SetEngineEndingCallback([this] { DetachFeatures(); });
  // Once the application is gone, so are the files it had open, except those
  // another program still holds: the next start removes them.
  window_->SetEngineEndedCallback([] { RemoveRunFolder(); });
}

PlayerHost::~PlayerHost() { window_->TearDownWindow(); }

bool PlayerHost::OpenFiles(std::vector<std::string> items) noexcept {
  return open_channel_.OpenFiles(std::move(items));
}

void PlayerHost::AttachFeatures(const RunningEngine& engine) noexcept {
  for (WindowFeature* feature : features_) {
    try {
      feature->Attach(engine);
    } catch (const std::exception&) {
      // Out of memory: the window works without this feature.
      feature->Detach();
    }
  }
}

void PlayerHost::DetachFeatures() noexcept {
  for (auto feature = features_.rbegin(); feature != features_.rend(); ++feature) {
    (*feature)->Detach();
  }
}

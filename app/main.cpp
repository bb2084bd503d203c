#include <windows.h>

#include <objbase.h>
#include <shobjidl.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app_user_model_id.h"
#include "app/command_line.h"
#include "app/debug_console.h"
#include "app/existing_path.h"
#include "app/forwarding_client.h"
#include "app/forwarding_protocol.h"
#include "app/instance_endpoint.h"
#include "app/instance_identity.h"
#include "app/launch_rules.h"
#include "app/opened_items_receiver.h"
#include "app/player_host.h"
#include "app/primary_claim.h"
#include "app/successor_launch.h"
#include "engine/engine_project.h"
#include "win32/com_initialization.h"
#include "win32/utf16_text.h"
#include "windowing/flutter_window.h"

namespace {

LaunchPlan PlanThisLaunch() {
  std::vector<std::u16string> arguments;
  for (const std::wstring& argument : CommandLineArguments()) arguments.push_back(ToU16(argument));
  return PlanLaunch(std::move(arguments), &ExistingAbsolutePath);
}

// The arguments the application gets, converted as the command line's are.
std::vector<std::string> ApplicationArguments(const LaunchPlan& plan) {
  std::vector<std::string> arguments;
  for (const std::u16string& argument : plan.application_arguments) {
    arguments.push_back(CommandLineArgumentToUtf8(ToWide(argument).c_str()));
  }
  return arguments;
}

}  // namespace

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
  const ULONGLONG forwarding_deadline = GetTickCount64() + kForwardingPatienceMs;
  const LaunchPlan plan = PlanThisLaunch();
  const std::optional<InstanceIdentity> identity = CurrentInstanceIdentity();

  // A launch of items hands them to the primary and ends, before anything of
  // its own starts; when there is none, it takes the primary's place.
  std::optional<PrimaryClaim> claim;
  if (identity && plan.forward) {
    ForwardingResult forwarded =
        ForwardToPrimary(*identity, EncodeOpenRequest(plan.items), forwarding_deadline);
    if (forwarded.outcome == ForwardingResult::Outcome::kTaken) return 0;
    // Held only when no primary was found; one that did not take the items
    // keeps its place.
    claim = std::move(forwarded.claim);
  } else if (identity) {
    // Every other player is the primary when the place is free.
    PrimaryClaim::TryClaim(*identity, claim);
  }

  // A parent's console is used as it is; only a debugger without one gets a
  // console of its own.
  if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent()) {
    OpenDebugConsole();
  }
  // Declared before the window, so the window (and every COM object it still
  // holds, such as a registered drop target) is gone before COM is.
  const ScopedComInitialization com(COINIT_APARTMENTTHREADED);
  // Before any window: the taskbar reads the ID when a window is shown.
  SetCurrentProcessExplicitAppUserModelID(kAppUserModelId);

  EngineProject project(L"data");
  project.entrypoint_arguments = ApplicationArguments(plan);

  PlayerHost host(std::make_unique<FlutterWindow>(project));
  FlutterWindow& window = host.window();
  // Declared after the host and before the endpoint: the endpoint stops
  // first, then nothing more arrives, then the window goes.
  OpenedItemsReceiver receiver([&window] { window.BringToFront(); });
  std::optional<InstanceEndpoint> endpoint;
  if (identity && (claim || plan.embedding)) {
    endpoint.emplace(*identity, std::move(claim), receiver.inbox());
  }
  if (!window.OpenWindow(L"Velunor Player", WindowOrigin{10, 10}, WindowExtent{1280, 720})) {
    return 1;
  }
  window.SetPostQuitOnDestroy(true);
  // From the moment the close begins, nothing more is sent to the
  // application, no launch is told "ready", and the place is given up.
  window.SetTeardownStartCallback([&receiver, &endpoint] {
    receiver.StopDelivering();
    if (endpoint) endpoint->BeginClose();
  });
  // Items that arrived while the engine started are sent from here on.
  receiver.StartDelivering(
      [&host](std::vector<std::string> items) { host.OpenFiles(std::move(items)); });

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) != 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // Items that launches were told were taken and that were not sent go to a
  // new player: once the endpoint is gone, nothing more arrives.
  window.SetTeardownStartCallback(nullptr);
  endpoint.reset();
  const std::vector<std::u16string> untaken = receiver.TakeUndelivered();
  if (identity && !untaken.empty()) HandItemsToSuccessor(*identity, untaken);
  // Whatever code the quit message carries, a loop that ended is a clean end.
  return 0;
}

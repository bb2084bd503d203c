#include "tests/app/player_view_drag.h"

#include <vector>

#include "standin/engine/trace_names.h"
#include "drop/drop_channel.h"
#include "tests/support/engine_trace.h"
#include "tests/support/message_pump.h"

namespace {

std::size_t DropEnds(const PlayerProcess& player) {
  std::size_t count = 0;
  for (const velunor_test::TraceRecord& record :
       velunor_test::RecordsNamed(velunor_test::ReadEngineTrace(player.trace_path()),
                                  ENGINE_FN(FlutterDesktopMessengerSend))) {
    if (record.Text("channel") == kDropChannel &&
        record.Text("method") == kPerformOperationMethod) {
      ++count;
    }
  }
  return count;
}

}  // namespace

std::optional<PlayerViewDrag> DragOntoPlayerView(const PlayerProcess& player, IDataObject* data) {
  if (player.WaitForShownWindow(30000) == nullptr) return std::nullopt;
  const std::vector<velunor_test::TraceRecord> created =
      velunor_test::RecordsNamed(velunor_test::ReadEngineTrace(player.trace_path()),
                                 ENGINE_FN(FlutterDesktopViewControllerCreate));
  if (created.size() != 1) return std::nullopt;
  const HWND view = reinterpret_cast<HWND>(created[0].Handle("view_hwnd"));
  if (!IsWindow(view)) return std::nullopt;

  RECT client{};
  GetClientRect(view, &client);
  const POINT client_drop{client.right / 2, client.bottom / 2};
  POINT first{client.right / 3, client.bottom / 3};
  POINT drop_point = client_drop;
  ClientToScreen(view, &first);
  ClientToScreen(view, &drop_point);
  const auto references = [data] {
    data->AddRef();
    return data->Release();
  };
  const ULONG references_before = references();
  const std::size_t ends_before = DropEnds(player);
  const DragOutcome outcome =
      RunRealDrag(data, {first, drop_point}, DRAGDROP_S_DROP, DROPEFFECT_COPY | DROPEFFECT_LINK);
  // The player reads a drop from another process after the drop has
  // returned: as a real source does, this thread goes on answering it until
  // the drop's end reaches the application and the player has let go of the
  // data object (or the player has ended). A thread that stopped answering
  // earlier would leave the player's last release waiting on it.
  if (outcome.result == DRAGDROP_S_DROP && outcome.effect != DROPEFFECT_NONE) {
    velunor_test::PumpMessagesUntil(
        [&] {
          return player.WaitForExit(0).has_value() ||
                 (DropEnds(player) > ends_before && references() <= references_before);
        },
        kDropEndTimeoutMs);
  }
  return PlayerViewDrag{outcome, client_drop};
}

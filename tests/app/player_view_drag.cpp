#include "tests/app/player_view_drag.h"

#include <vector>

#include "standin/engine/trace_names.h"
#include "tests/support/engine_trace.h"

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
  const DragOutcome outcome =
      RunRealDrag(data, {first, drop_point}, DRAGDROP_S_DROP, DROPEFFECT_COPY | DROPEFFECT_LINK);
  return PlayerViewDrag{outcome, client_drop};
}

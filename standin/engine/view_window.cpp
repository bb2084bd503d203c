#include "standin/engine/view_window.h"

#include <string>
#include <vector>

#include "media/media_channel.h"
#include "standin/engine/standin_trace.h"
#include "standin/engine/trace_log.h"
#include "standin/engine/trace_names.h"
#include "win32/utf8_conversion.h"

namespace standin {
namespace {

constexpr wchar_t kViewClassName[] = L"VelunorStandinView";
// Private messages of the view; they must differ from each other, since the window procedure tells
// them apart by number alone.
constexpr UINT kRenderFrameMessage = WM_APP + 0x51;
constexpr UINT kScriptedMediaMessage = WM_APP + 0x52;
constexpr COLORREF kBackground = RGB(22, 27, 38);
constexpr COLORREF kTitleColour = RGB(236, 240, 245);
constexpr COLORREF kTextColour = RGB(170, 184, 204);
// Lines of opened items drawn before the rest is only counted.
constexpr std::size_t kShownOpenedItems = 12;

// Finds the module that contains this function's own address, which is the right owner of the
// window class even when the code is in a DLL and not in the executable. The reference count is
// left unchanged, so there is nothing to free.
HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

// Owns a font for one paint. It must not be selected into a device context when it is destroyed.
class GdiFont {
 public:
  GdiFont(int height, int weight)
      : font_(CreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                          OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                          DEFAULT_PITCH | FF_SWISS, L"Segoe UI")) {}
  ~GdiFont() {
    if (font_ != nullptr) DeleteObject(font_);
  }
  GdiFont(const GdiFont&) = delete;
  GdiFont& operator=(const GdiFont&) = delete;
  HFONT get() const { return font_; }

 private:
  HFONT font_;
};

// Pairs GetDC with ReleaseDC. The DC can be null, so callers test get() before drawing.
class WindowDc {
 public:
  explicit WindowDc(HWND window) : window_(window), dc_(GetDC(window)) {}
  ~WindowDc() {
    if (dc_ != nullptr) ReleaseDC(window_, dc_);
  }
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
  HDC get() const { return dc_; }

 private:
  HWND window_;
  HDC dc_;
};

// Draws one line at the top of area and moves area.top below it, so successive calls stack. In
// PaintSurface the area starts at 20, the title of height 48 fills 20 to 68, and the next line
// starts at 68. Long text ends in an ellipsis, and '&' is drawn as it is.
void DrawLine(HDC dc, RECT& area, const std::wstring& text, int height) {
  RECT line = area;
  line.bottom = line.top + height;
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &line,
            DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  area.top += height;
}

// Repaints everything from the engine's current state and changes none of it, so both a rendered
// frame and WM_PAINT can use it.
void PaintSurface(const FlutterDesktopViewController& controller, HWND window, HDC dc) {
  RECT client{};
  GetClientRect(window, &client);
  HBRUSH background = CreateSolidBrush(kBackground);
  FillRect(dc, &client, background);
  DeleteObject(background);

  SetBkMode(dc, TRANSPARENT);
  RECT area = client;
  InflateRect(&area, -24, -20);
  const GdiFont title(36, FW_BOLD);
  const GdiFont body(18, FW_NORMAL);
  // The font that was in the DC is kept so that it can be selected again at the end.
  HGDIOBJ previous = SelectObject(dc, title.get());
  SetTextColor(dc, kTitleColour);
  DrawLine(dc, area, L"Velunor Player", 48);

  SelectObject(dc, body.get());
  SetTextColor(dc, kTextColour);
  const FlutterDesktopEngine& engine = *controller.engine;
  DrawLine(dc, area, L"Entrypoint arguments (" + std::to_wstring(engine.arguments.size()) + L"):",
           24);
  for (const std::string& argument : engine.arguments) {
    DrawLine(dc, area, L"    " + Utf8ToUtf16(argument), 22);
  }
  area.top += 12;
  DrawLine(dc, area, L"Last events on \"desktop_drop\":", 24);
  if (engine.drop_events.empty()) {
    DrawLine(dc, area, L"    (none yet)", 22);
  }
  // Goes from the back of the list, so the last entry is drawn first.
  for (auto event = engine.drop_events.rbegin(); event != engine.drop_events.rend(); ++event) {
    DrawLine(dc, area, L"    " + Utf8ToUtf16(*event), 22);
  }
  area.top += 12;
  // A media key pressed while the player runs shows up here.
  DrawLine(dc, area, L"Last on \"desktop_media\":", 24);
  if (engine.media_events.empty()) {
    DrawLine(dc, area, L"    (none yet: press a media key)", 22);
  }
  for (auto event = engine.media_events.rbegin(); event != engine.media_events.rend(); ++event) {
    DrawLine(dc, area, L"    " + Utf8ToUtf16(*event), 22);
  }
  area.top += 12;
  DrawLine(dc, area,
           L"Last files opened on \"desktop_open\" (message " +
               std::to_wstring(engine.open_messages) + L"):",
           24);
  if (engine.opened_items.empty()) {
    DrawLine(dc, area, L"    (none yet)", 22);
  }
  for (std::size_t index = 0; index < engine.opened_items.size(); ++index) {
    // The summary line appears only if it stands for at least two items. With 13 items the
    // thirteenth is drawn, as it needs no more room than the summary; with 14 the loop stops at
    // index 12 and writes "... and 2 more".
    if (index == kShownOpenedItems && engine.opened_items.size() > kShownOpenedItems + 1) {
      DrawLine(dc, area,
               L"    ... and " + std::to_wstring(engine.opened_items.size() - index) + L" more",
               22);
      break;
    }
    DrawLine(dc, area, L"    " + Utf8ToUtf16(engine.opened_items[index]), 22);
  }
  // Takes the body font out of the DC before the GdiFont destructors run, because a selected font
  // must not be deleted.
  SelectObject(dc, previous);
}

// Draws, counts and traces one frame, then runs the host's next-frame callback if one is set.
void RenderFrame(FlutterDesktopViewController& controller, HWND window) {
  // Cleared first, so that a request made while this frame is handled, for example by the
  // callback, posts a new message instead of being dropped.
  controller.frame_pending = false;
  {
    // The inner scope releases the DC before the host's code can run. Without a DC the drawing is
    // skipped, but the frame still counts.
    const WindowDc dc(window);
    if (dc.get() != nullptr) PaintSurface(controller, window, dc.get());
  }
  ++controller.frames_rendered;
  // Until the host moves the view into its own window, the root is the hidden parking window and
  // toplevel_visible is false.
  HWND top_level = GetAncestor(window, GA_ROOT);
  TraceLine(kFrameTrace)
      .Handle("controller", &controller)
      .Handle("view_hwnd", window)
      .Integer("frame", static_cast<int64_t>(controller.frames_rendered))
      .Handle("toplevel_hwnd", top_level)
      .Flag("toplevel_visible", top_level != nullptr && IsWindowVisible(top_level))
      .Write();

  FlutterDesktopEngine& engine = *controller.engine;
  if (engine.next_frame_callback == nullptr) {
    return;
  }
  // Cleared before the call: the callback runs once, and may set a new one.
  const FlutterDesktopOnNextFrameCallback callback = engine.next_frame_callback;
  void* const user_data = engine.next_frame_user_data;
  engine.next_frame_callback = nullptr;
  engine.next_frame_user_data = nullptr;
  TraceLine(kNextFrameCallbackTrace)
      .Handle("engine", &engine)
      .Integer("frame", static_cast<int64_t>(controller.frames_rendered))
      .Write();
  // Comes last, with nothing read from the controller or engine afterwards, since the host's code
  // may do anything here.
  callback(user_data);
}

// Sends one message from the queue per window message, so the host returns to its message loop
// between two of them.
void SendScriptedMediaMessage(FlutterDesktopViewController& controller) {
  FlutterDesktopEngine& engine = *controller.engine;
  if (engine.scripted_media_messages.empty()) return;
  // Moved into a local, so the bytes stay valid through the delivery whatever happens to the
  // engine's queue.
  const std::vector<uint8_t> message = std::move(engine.scripted_media_messages.front());
  engine.scripted_media_messages.pop_front();
  // Posted first: the host may tear everything down while answering.
  if (!engine.scripted_media_messages.empty()) RequestScriptedMediaMessage(controller);
  VelunorStandinDeliverMessage(&engine, kMediaChannel, message.data(), message.size());
}

// Serves both the view and its parking window. Being noexcept, it ends the process if an exception
// escapes, rather than letting it unwind through the system's frames.
LRESULT CALLBACK ViewWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    // CreateWindowExW passes its last argument here: the controller for the view, null for the
    // parking window.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    return DefWindowProcW(window, message, wparam, lparam);
  }
  auto* controller =
      reinterpret_cast<FlutterDesktopViewController*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // True for the parking window, for messages that arrive before WM_NCCREATE, and after
  // WM_NCDESTROY; they all get default handling.
  if (controller == nullptr) {
    return DefWindowProcW(window, message, wparam, lparam);
  }
  switch (message) {
    case kRenderFrameMessage:
      RenderFrame(*controller, window);
      return 0;
    case kScriptedMediaMessage:
      SendScriptedMediaMessage(*controller);
      return 0;
    case WM_PAINT: {
      // Shows the surface again; only rendered frames count as frames.
      PAINTSTRUCT paint{};
      HDC dc = BeginPaint(window, &paint);
      if (dc != nullptr) PaintSurface(*controller, window, dc);
      // BeginPaint and EndPaint must run even if nothing is drawn; otherwise the area stays
      // invalid and WM_PAINT keeps coming.
      EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND:
      // Claims the background is erased, as PaintSurface fills the whole client area itself; this
      // avoids a flicker.
      return 1;
    case WM_SIZE:
      RequestFrame(*controller);
      return 0;
    case WM_NCDESTROY:
      // The last message a window gets, also when it is destroyed along with a parent. Both links
      // are cut here, so later requests find no window and do not post to a dead handle.
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      if (controller->view_window == window) controller->view_window = nullptr;
      return DefWindowProcW(window, message, wparam, lparam);
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

// Registers on the first call and remembers the result, a failure included, for the rest of the
// process.
bool RegisterViewClass() {
  static const bool registered = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = ViewWindowProc;
    window_class.hInstance = ThisModule();
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.lpszClassName = kViewClassName;
    // A class that already exists under this name and module counts as success.
    return RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  return registered;
}

}  // namespace

// Creates the hidden parking window and then the view inside it. On failure it returns false with
// both handles null if they were null before.
bool CreateViewWindow(FlutterDesktopViewController& controller, int width, int height) {
  if (!RegisterViewClass()) {
    return false;
  }
  // Negative sizes are treated as 0.
  width = width < 0 ? 0 : width;
  height = height < 0 ? 0 : height;
  // The host makes the view a child of its own window with SetParent, so the
  // view is a child from the start and waits under a hidden parent.
  controller.parking_window =
      CreateWindowExW(WS_EX_TOOLWINDOW, kViewClassName, L"", WS_POPUP, 0, 0, width, height, nullptr,
                      nullptr, ThisModule(), nullptr);
  if (controller.parking_window == nullptr) {
    return false;
  }
  controller.view_window = CreateWindowExW(
      0, kViewClassName, L"Velunor Player view", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0,
      width, height, controller.parking_window, nullptr, ThisModule(), &controller);
  if (controller.view_window == nullptr) {
    // Undoes the first step, so a failed call leaves no window behind.
    DestroyWindow(controller.parking_window);
    controller.parking_window = nullptr;
    return false;
  }
  return true;
}

// Can be called again, or after the host has destroyed the windows: each handle is tested before
// use and cleared after.
void DestroyViewWindow(FlutterDesktopViewController& controller) {
  // The view is destroyed on its own because, once moved under the host's window, it no longer
  // goes away with the parking window.
  if (controller.view_window != nullptr && IsWindow(controller.view_window)) {
    DestroyWindow(controller.view_window);
  }
  controller.view_window = nullptr;
  if (controller.parking_window != nullptr && IsWindow(controller.parking_window)) {
    DestroyWindow(controller.parking_window);
  }
  controller.parking_window = nullptr;
}

// Has no pending flag, unlike RequestFrame: each call posts one message, and each message takes
// one entry from the queue.
void RequestScriptedMediaMessage(FlutterDesktopViewController& controller) {
  if (controller.view_window != nullptr) {
    PostMessageW(controller.view_window, kScriptedMediaMessage, 0, 0);
  }
}

// Merges requests: several calls before the message is handled, as during a resize, give one
// frame.
void RequestFrame(FlutterDesktopViewController& controller) {
  if (controller.frame_pending || controller.view_window == nullptr) {
    return;
  }
  // The flag is set only if the post succeeded; otherwise no message would come to clear it and
  // later requests would be ignored.
  if (PostMessageW(controller.view_window, kRenderFrameMessage, 0, 0)) {
    controller.frame_pending = true;
  }
}

}  // namespace standin

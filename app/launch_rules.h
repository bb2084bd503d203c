// Which launches hand their arguments to the running player: the rules over a
// launch's arguments, with the file system behind a function the caller
// gives. Pure code over UTF-16 strings, no Windows types; builds in every tree.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The link prefixes of a launch's argument, compared unit for unit and
// case-sensitively. A link is sent exactly as given, never resolved.
inline constexpr std::array<std::u16string_view, 9> kLaunchLinkPrefixes = {
    u"http://", u"https://", u"rtmp://", u"rtmps://", u"rtsp://",
    u"mms://",  u"ftp://",   u"file://", u"magnet:"};

// The first argument that asks for a window of its own; consumed.
inline constexpr std::u16string_view kNewWindowArgument = u"--new-window";

// True when text begins with one of kLaunchLinkPrefixes.
bool IsLaunchLink(std::u16string_view text);

// True when text holds no unpaired surrogate.
bool IsValidUtf16(std::u16string_view text);

// True for "-Embedding" and "/Embedding" in any case: the system starts a
// local COM server with it as the only argument.
bool IsEmbeddingArgument(std::u16string_view argument);

// The absolute path of an existing file or folder that the argument names
// (resolved against the launch's working folder), or nothing.
using ResolveExistingPath = std::function<std::optional<std::u16string>(std::u16string_view)>;

struct LaunchPlan {
  // Forward: `items` go to the running player, when there is one. Otherwise
  // the launch opens its own window with `application_arguments`.
  bool forward = false;
  // Absolute paths and links, in the order given.
  std::vector<std::u16string> items;
  // The arguments the application gets when this launch opens a window:
  // every argument as given, less a consumed first "--new-window".
  std::vector<std::u16string> application_arguments;
  // Started by COM as the open verb's server (an embedding argument alone):
  // this launch serves the verb and takes the primary's place when it is
  // free; it never forwards, and the application gets no argument.
  bool embedding = false;
  // "--new-window" was the first argument: never forwards.
  bool new_window = false;
};

// A launch forwards when it has at least one argument and every argument is
// an item: a link, or an existing file or folder that `resolve` makes
// absolute, and the items fit one request (see forwarding_protocol.h).
// Anything else (no argument, an option, a missing path, an empty argument,
// text that is not valid UTF-16, a mix) opens a window of its own.
LaunchPlan PlanLaunch(std::vector<std::u16string> arguments, const ResolveExistingPath& resolve);

// The channel on which the application tells the host what plays and hears
// the user's media commands. Pure constants: the stand-in engine and the
// tests use the same names.
#pragma once

inline constexpr char kMediaChannel[] = "desktop_media";

// Application to host, answered: argument a map with string keys (see
// playback_state.h); a null result, or the error kInvalidArgumentsError.
inline constexpr char kSetPlaybackStateMethod[] = "setPlaybackState";
inline constexpr char kInvalidArgumentsError[] = "invalid_arguments";

// Host to application, without a reply: argument one of the command names
// in media_command.h.
inline constexpr char kMediaCommandMethod[] = "mediaCommand";

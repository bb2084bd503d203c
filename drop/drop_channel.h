// The channel on which the application hears about drags over its view, and
// the methods sent on it. Pure constants: the stand-in engine and the tests
// use the same names.
#pragma once

inline constexpr char kDropChannel[] = "desktop_drop";

// A drag came over the view; argument [x, y] in the view's client pixels.
inline constexpr char kDragEnteredMethod[] = "entered";
// The drag moved, or is being dropped here; argument [x, y].
inline constexpr char kDragUpdatedMethod[] = "updated";
// The drag left without a drop; argument null.
inline constexpr char kDragExitedMethod[] = "exited";
// The drop ended; argument the list of dropped paths and links.
inline constexpr char kPerformOperationMethod[] = "performOperation";

// The contract violation lines of the stand-in engine's trace: their "fn"
// and the ids of the breaches. Pure, for the trace reader in every tree.
#pragma once

namespace standin {

// A call that breaks a rule of the engine: "breach" says which, "call" names
// the engine function that broke it. Every test that runs the engine fails
// on one it did not provoke on purpose.
inline constexpr char kContractViolationTrace[] = "ContractViolation";

namespace breach {
// A handle that was never handed out (or null, or one of another kind).
inline constexpr char kUnknownHandle[] = "unknown_handle";
// Any call on an engine, messenger, registrar, view controller or view after
// its destruction.
inline constexpr char kCallAfterDestroy[] = "call_after_destroy";
inline constexpr char kDoubleDestroy[] = "double_destroy";
// FlutterDesktopEngineDestroy on an engine handed to a view controller,
// whatever that creation returned.
inline constexpr char kDestroyAfterHandOver[] = "destroy_after_hand_over";
// An engine handed to a second view controller.
inline constexpr char kHandedOverTwice[] = "handed_over_twice";
// A call from a thread other than the engine's user-interface thread (the
// thread that created it).
inline constexpr char kWrongThread[] = "wrong_thread";
// A message handler still set when its engine shuts down.
inline constexpr char kHandlerLeftSet[] = "handler_left_set";
inline constexpr char kResponseAnsweredTwice[] = "response_answered_twice";
// A message still unanswered when its engine shuts down.
inline constexpr char kResponseNeverAnswered[] = "response_never_answered";
inline constexpr char kResponseUnknown[] = "response_unknown";
}  // namespace breach

}  // namespace standin

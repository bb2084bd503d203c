// The engine and the plugins are delay-loaded: mapped at the first call of
// one of their functions. When one of them cannot be loaded there, the
// player ends with 1 and names it, as the loader would have refused to start
// it, rather than crashing at that call.
#pragma once

// Installs the report; called once, first thing in the process.
void ReportDelayLoadFailures() noexcept;

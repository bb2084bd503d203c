#include "standin/engine/test_hang.h"

#include <windows.h>

#include <string>

#include "standin/engine/test_switches.h"
#include "standin/engine/trace_log.h"

namespace standin {
namespace {

// A frame of its own, so that a dump of the thread's stack names it.
[[noreturn]] __attribute__((noinline)) void StandinHangsHereOnRequest() {
  for (;;) ::Sleep(INFINITE);
}

}  // namespace

void HangIfAsked(std::string_view function) noexcept {
  const std::wstring asked = ReadSwitch(L"VELUNOR_STANDIN_HANG");
  if (asked.empty() || asked.size() != function.size()) return;
  for (std::size_t index = 0; index < function.size(); ++index) {
    if (asked[index] != static_cast<unsigned char>(function[index])) return;
  }
  WriteTraceText(std::string(R"({"fn":"Hang","in":")") + std::string(function) + "\"}");
  StandinHangsHereOnRequest();
}

}  // namespace standin

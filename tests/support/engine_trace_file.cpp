/*
 * Gives each object its own trace path, publishes it through an environment variable, and checks
 * the file for contract violations when the object is cleared or destroyed. A running count of
 * taken violations marks how many, from the start of the file, the test has already claimed; those
 * after it are reported as failures.
 */
#include "tests/support/engine_trace_file.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>

namespace velunor_test {
namespace {

std::wstring FreshTracePath() {
  static std::atomic<unsigned> counter{0};
  wchar_t directory[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH, directory);
  std::wstring path = std::wstring(directory) + L"velunor-engine-trace-" +
                      std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter) +
                      L".jsonl";
  // Process ids are reused, so a file left under the same name by an earlier process is removed
  // before its records can be read as new.
  DeleteFileW(path.c_str());
  return path;
}

}  // namespace

EngineTraceFile::EngineTraceFile()
    : path_(FreshTracePath()), variable_(L"VELUNOR_ENGINE_TRACE", path_) {}

EngineTraceFile::~EngineTraceFile() {
  ReportContractViolations(ContractViolations(Read()), taken_violations_, "the engine trace");
  DeleteFileW(path_.c_str());
}

std::vector<TraceRecord> EngineTraceFile::TakeViolations() {
  std::vector<TraceRecord> violations = ContractViolations(Read());
  // The file still holds the violations taken earlier. With 2 taken and 5 now present, the last 3
  // are returned and the count becomes 5.
  const std::size_t first = std::min(taken_violations_, violations.size());
  taken_violations_ = violations.size();
  return {violations.begin() + static_cast<std::ptrdiff_t>(first), violations.end()};
}

void ReportContractViolations(const std::vector<TraceRecord>& violations, std::size_t first,
                              const std::string& where) {
  if (first >= violations.size()) return;
  const std::vector<TraceRecord> unexpected(violations.begin() + static_cast<std::ptrdiff_t>(first),
                                            violations.end());
  ADD_FAILURE() << "The stand-in engine saw " << unexpected.size() << " contract violation(s) in "
                << where << ":\n"
                << DescribeViolations(unexpected);
}

std::vector<TraceRecord> EngineTraceFile::Read() const {
  HANDLE file = CreateFileW(path_.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string text;
  char buffer[65536];
  DWORD read = 0;
  // A successful read of zero bytes marks the end of the file.
  while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read != 0) {
    text.append(buffer, read);
  }
  CloseHandle(file);
  return ParseEngineTrace(text);
}

void EngineTraceFile::Clear() {
  ReportContractViolations(ContractViolations(Read()), taken_violations_, "the engine trace");
  // The count is a position in the file, so it returns to 0 along with the file's contents.
  taken_violations_ = 0;
  HANDLE file = CreateFileW(path_.c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

}  // namespace velunor_test

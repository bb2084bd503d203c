// A fresh trace file for the stand-in engine, named in this process's
// VELUNOR_ENGINE_TRACE for the object's lifetime (the stand-in reads the
// variable at every call). Child processes started meanwhile inherit it.
// Every contract violation the stand-in writes into it fails the running
// test, unless the test took it (TakeViolations) as one it provoked.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tests/support/engine_trace.h"
#include "tests/support/scoped_environment.h"

namespace velunor_test {

class EngineTraceFile {
 public:
  EngineTraceFile();
  ~EngineTraceFile();
  EngineTraceFile(const EngineTraceFile&) = delete;
  EngineTraceFile& operator=(const EngineTraceFile&) = delete;

  const std::wstring& path() const { return path_; }
  std::vector<TraceRecord> Read() const;
  // Empties the file, so later reads show only what follows; violations not
  // taken fail the test first.
  void Clear();
  // The violations written since the last take, which the test expects.
  std::vector<TraceRecord> TakeViolations();

 private:
  std::wstring path_;
  ScopedEnvironment variable_;
  std::size_t taken_violations_ = 0;
};

// Fails the running test with every violation from `first` on, naming
// `where` they were found.
void ReportContractViolations(const std::vector<TraceRecord>& violations, std::size_t first,
                              const std::string& where);

}  // namespace velunor_test

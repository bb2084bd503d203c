// A fresh trace file for the stand-in engine, named in this process's
// VELUNOR_ENGINE_TRACE for the object's lifetime (the stand-in reads the
// variable at every call). Child processes started meanwhile inherit it.
#pragma once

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
  // Empties the file, so later reads show only what follows.
  void Clear() const;

 private:
  std::wstring path_;
  ScopedEnvironment variable_;
};

}  // namespace velunor_test

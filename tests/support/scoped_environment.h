// Sets one environment variable of this process for a scope and restores the
// earlier state afterwards; the stand-in engine's switches are read this way.
#pragma once

#include <string>

namespace velunor_test {

class ScopedEnvironment {
 public:
  ScopedEnvironment(std::wstring name, const std::wstring& value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::wstring name_;
  std::wstring previous_;
  bool had_previous_ = false;
};

}  // namespace velunor_test

/*
 * Swaps one variable of the process environment for the object's lifetime, so nested objects for
 * the same name must end in reverse order.
 */
#include "tests/support/scoped_environment.h"

#include <windows.h>

namespace velunor_test {

ScopedEnvironment::ScopedEnvironment(std::wstring name, const std::wstring& value)
    : name_(std::move(name)) {
  const DWORD size = GetEnvironmentVariableW(name_.c_str(), nullptr, 0);
  if (size != 0) {
    previous_.assign(size, L'\0');
    // The first size counts the terminator and this result does not: "abc" gives 4, then 3.
    previous_.resize(GetEnvironmentVariableW(name_.c_str(), previous_.data(), size));
    had_previous_ = true;
  }
  SetEnvironmentVariableW(name_.c_str(), value.c_str());
}

ScopedEnvironment::~ScopedEnvironment() {
  SetEnvironmentVariableW(name_.c_str(), had_previous_ ? previous_.c_str() : nullptr);
}

}  // namespace velunor_test

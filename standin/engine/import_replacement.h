// Puts another function in place of one that this program imports from a
// system DLL, for as long as the object lives: the code under test is linked
// into the test program and calls system functions through the program's
// import table, so a test can watch such a call or make it fail.
#pragma once

#include <windows.h>

class ImportReplacement {
 public:
  // dll is matched without regard to case ("ole32.dll"); function by name.
  ImportReplacement(const char* dll, const char* function, const void* replacement);
  ~ImportReplacement();
  ImportReplacement(const ImportReplacement&) = delete;
  ImportReplacement& operator=(const ImportReplacement&) = delete;

  // False when the program does not import the function by name.
  bool active() const { return slot_ != nullptr; }
  // The function that was in place, to call through to.
  const void* original() const { return original_; }

 private:
  const void** slot_ = nullptr;
  const void* original_ = nullptr;
};

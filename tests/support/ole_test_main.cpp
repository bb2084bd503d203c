// Test entry for programs that register drop targets or run drags: both need
// OLE initialised on the thread that does them, as in the program.
#include <windows.h>
#include <ole2.h>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (FAILED(::OleInitialize(nullptr))) return 2;
  const int result = RUN_ALL_TESTS();
  ::OleUninitialize();
  return result;
}

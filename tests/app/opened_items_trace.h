// What a player sent on "desktop_open", read from its engine trace, and the
// media files that tests open with it.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// One "openFiles" message: its items, and when it was sent (microseconds of
// the performance counter, as CounterMicroseconds() reads it).
struct OpenMessage {
  std::vector<std::string> items;
  int64_t time_us = 0;
};

// The "openFiles" messages on "desktop_open" in a trace file, in order.
std::vector<OpenMessage> OpenMessages(const std::wstring& trace_path);

// Polls the trace until it holds at least `count` messages or the time runs
// out; returns what it holds then.
std::vector<OpenMessage> WaitForOpenMessages(const std::wstring& trace_path, std::size_t count,
                                             DWORD timeout_ms);

// Every item of the messages from `first` on, in the order they came.
std::vector<std::string> ItemsOfMessages(const std::vector<OpenMessage>& messages,
                                         std::size_t first = 0);

// How the player tells one item from another: paths without regard to case,
// links as they are.
std::string OpenItemKey(const std::string& item);

// Polls the trace until the messages from `first` on hold every item of
// `expected` (told apart as OpenItemKey does) or the time runs out; returns
// the trace's messages then. However the arrivals were split into messages,
// the last of them has come when this returns in time.
std::vector<OpenMessage> WaitForAllItems(const std::wstring& trace_path,
                                         const std::vector<std::string>& expected,
                                         std::size_t first, DWORD timeout_ms);

// What holds for every message, however the launches were scheduled: its
// items are in natural order (the system's StrCmpLogicalW), each once.
testing::AssertionResult OrderedAndDistinct(const std::vector<OpenMessage>& messages,
                                            std::size_t first = 0);

// The performance counter in microseconds, the clock of the trace's times.
int64_t CounterMicroseconds();

// A folder created new under the temporary folder, holding new empty files;
// those files and the folder, if then empty, are removed when the object
// goes.
class MediaFolder {
 public:
  MediaFolder(const std::wstring& stem, const std::vector<std::wstring>& names);
  ~MediaFolder();
  MediaFolder(const MediaFolder&) = delete;
  MediaFolder& operator=(const MediaFolder&) = delete;

  const std::wstring& path() const { return path_; }
  // The absolute path of a name in the folder.
  std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }

 private:
  std::wstring path_;
  bool created_ = false;
  // The files this object created, the only ones it removes.
  std::vector<std::wstring> names_;
};

// A path or link as one quoted command-line argument.
std::wstring Quoted(const std::wstring& argument);

// A Windows string as UTF-8, for comparing with trace items.
std::string Utf8(const std::wstring& text);

/*
 * Reads back from the engine trace what a player sent on the open channel, and makes the files
 * that tests open with it. OpenMessages parses the trace afresh on each call, and both waits poll
 * through it until their condition holds or the time is up. OpenItemKey gives the identity by
 * which WaitForAllItems and OrderedAndDistinct compare items. MediaFolder stands apart from the
 * trace and owns its folder on disk from constructor to destructor.
 */
#include "tests/app/opened_items_trace.h"

#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <set>

#include "standin/engine/trace_names.h"
#include "tests/support/engine_trace.h"
#include "win32/utf8_conversion.h"
#include "windowing/open_channel.h"

std::vector<OpenMessage> OpenMessages(const std::wstring& trace_path) {
  std::vector<OpenMessage> messages;
  for (const velunor_test::TraceRecord& record : velunor_test::RecordsNamed(
           velunor_test::ReadEngineTrace(trace_path), ENGINE_FN(FlutterDesktopMessengerSend))) {
    if (record.Text("channel") != kOpenChannel || record.Text("method") != kOpenFilesMethod) {
      continue;
    }
    OpenMessage message;
    // Arguments that do not decode still count as a message, with a placeholder item that shows up
    // in a failed comparison instead of the message vanishing.
    message.items = velunor_test::DecodeJsonStringArray(record.Raw("args"))
                        .value_or(std::vector<std::string>{"(not a list of strings)"});
    message.time_us = record.Integer("time_us");
    messages.push_back(std::move(message));
  }
  return messages;
}

std::vector<OpenMessage> WaitForOpenMessages(const std::wstring& trace_path, std::size_t count,
                                             DWORD timeout_ms) {
  const ULONGLONG deadline = GetTickCount64() + timeout_ms;
  for (;;) {
    std::vector<OpenMessage> messages = OpenMessages(trace_path);
    // The trace is read before the clock is checked, so a timeout of zero still gets one read. On
    // a timeout the result may hold fewer than `count` messages.
    if (messages.size() >= count || GetTickCount64() >= deadline) return messages;
    Sleep(20);
  }
}

std::vector<std::string> ItemsOfMessages(const std::vector<OpenMessage>& messages,
                                         std::size_t first) {
  std::vector<std::string> items;
  for (std::size_t index = first; index < messages.size(); ++index) {
    items.insert(items.end(), messages[index].items.begin(), messages[index].items.end());
  }
  return items;
}

std::string OpenItemKey(const std::string& item) {
  // Only text with a colon in second place, as in C:\a.mkv, is folded to upper case. The search
  // for "://" keeps a link with a one-letter scheme from passing as a drive path.
  if (item.size() < 2 || item[1] != ':' || item.find("://") != std::string::npos) return item;
  std::wstring wide = Utf8ToUtf16(item);
  CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
  return Utf16ToUtf8(wide);
}

std::vector<OpenMessage> WaitForAllItems(const std::wstring& trace_path,
                                         const std::vector<std::string>& expected,
                                         std::size_t first, DWORD timeout_ms) {
  std::set<std::string> wanted;
  for (const std::string& item : expected) wanted.insert(OpenItemKey(item));
  const ULONGLONG deadline = GetTickCount64() + timeout_ms;
  for (;;) {
    std::vector<OpenMessage> messages = OpenMessages(trace_path);
    std::set<std::string> got;
    for (const std::string& item : ItemsOfMessages(messages, first)) got.insert(OpenItemKey(item));
    // Both sides are sets, which gives std::includes the sorted ranges it needs and makes repeats
    // in `expected` count once. Extra items do not hold up the wait.
    if (std::includes(got.begin(), got.end(), wanted.begin(), wanted.end()) ||
        GetTickCount64() >= deadline) {
      return messages;
    }
    Sleep(20);
  }
}

testing::AssertionResult OrderedAndDistinct(const std::vector<OpenMessage>& messages,
                                            std::size_t first) {
  for (std::size_t index = first; index < messages.size(); ++index) {
    const std::vector<std::string>& items = messages[index].items;
    std::set<std::string> keys;
    for (std::size_t position = 0; position < items.size(); ++position) {
      // Keys start afresh for each message, so an item may come again in a later one. Checking
      // them before the order reports a repeat in another letter case as a repeat.
      if (!keys.insert(OpenItemKey(items[position])).second) {
        return testing::AssertionFailure()
               << "message " << index << " holds " << items[position] << " twice";
      }
      // Natural order puts "ep 2" before "ep 10". A tie fails as well, since neighbours must
      // strictly ascend.
      if (position > 0 && StrCmpLogicalW(Utf8ToUtf16(items[position - 1]).c_str(),
                                         Utf8ToUtf16(items[position]).c_str()) >= 0) {
        return testing::AssertionFailure() << "message " << index << " holds "
                                           << items[position - 1] << " before " << items[position];
      }
    }
  }
  return testing::AssertionSuccess();
}

int64_t CounterMicroseconds() {
  LARGE_INTEGER count{}, frequency{};
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&frequency);
  // The product is taken in floating point because count times a million could overflow 64 bits on
  // a machine that has been up long. At 10,000,000 counts a second, 25,000,000 counts give
  // 2,500,000 microseconds.
  return static_cast<int64_t>(static_cast<double>(count.QuadPart) * 1e6 /
                              static_cast<double>(frequency.QuadPart));
}

MediaFolder::MediaFolder(const std::wstring& stem, const std::vector<std::wstring>& names) {
  wchar_t temporary[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH, temporary);
  // Shared by all folders of the process, so two with the same stem get different names; the
  // process id keeps test processes running side by side apart.
  static std::atomic<unsigned> counter = 0;
  // A folder of this run's own: a name that is taken is passed over, never
  // written into, so that nothing already there is truncated or deleted.
  for (int attempt = 0; attempt < 1000 && !created_; ++attempt) {
    path_ = std::wstring(temporary) + stem + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(++counter);
    // CreateDirectoryW fails on a name that exists, so success proves the folder is new and this
    // object's to remove.
    created_ = CreateDirectoryW(path_.c_str(), nullptr) != 0;
  }
  if (!created_) return;
  for (const std::wstring& name : names) {
    // CREATE_NEW refuses an existing file, so a name given twice is recorded once. A file that
    // cannot be made is skipped without a report, and the test meets it as a missing path.
    const HANDLE file = CreateFileW((*this / name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) continue;
    CloseHandle(file);
    names_.push_back(name);
  }
}

MediaFolder::~MediaFolder() {
  // Without this, path_ would still hold the last name tried, which may be a folder that belongs
  // to something else.
  if (!created_) return;
  // Only the files made here; the folder goes only when that leaves it empty.
  for (const std::wstring& name : names_) DeleteFileW((*this / name).c_str());
  RemoveDirectoryW(path_.c_str());
}

std::wstring Quoted(const std::wstring& argument) { return L"\"" + argument + L"\""; }

std::string Utf8(const std::wstring& text) { return Utf16ToUtf8(text); }

/*
 * Takes a snapshot of the handles, windows, GDI objects and memory the process holds, and compares
 * two snapshots. MeasureOnce asks the documented calls first and turns to the system handle list
 * or the GDI table when the matching call answers 0. Callers measure before and after the work,
 * then pass both results to DescribeResources for a printout and to ResourcesBeyondMargin for the
 * verdict. A count that could not be taken stays 0.
 */
#include "tests/robustness/process_resources.h"

#include <psapi.h>
#include <winternl.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// SystemHandleInformation: a count, then one entry per open handle of every process.
constexpr ULONG kSystemHandleInformation = 16;
// The status for a buffer too small to hold the list; CountListedHandles grows its buffer for as
// long as it gets this.
constexpr NTSTATUS kInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004);

// Laid over bytes the system writes, so field order and widths must stay as they are. In a 64-bit
// build an entry is 24 bytes, including 4 of padding after the access mask.
struct SystemHandleEntry {
  ULONG owner_process;
  UCHAR object_type;
  UCHAR flags;
  USHORT handle;
  void* object;
  ACCESS_MASK access;
};

// The array is declared with one entry but stands for `count` of them, lying in the larger buffer
// the query filled.
struct SystemHandleList {
  ULONG count;
  SystemHandleEntry entries[1];
};

using QuerySystemInformation = NTSTATUS(NTAPI*)(ULONG, void*, ULONG, ULONG*);
using QueryProcessInformation = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, void*, ULONG, ULONG*);

// ntdll.dll is loaded in every Windows process, so its handle can be looked up without loading it.
// The result is null when the name is not exported, and both callers check for that.
void* NtdllFunction(const char* name) {
  return reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), name));
}

std::size_t CountListedHandles() {
  const auto query =
      reinterpret_cast<QuerySystemInformation>(NtdllFunction("NtQuerySystemInformation"));
  if (query == nullptr) return 0;
  std::vector<unsigned char> buffer(std::size_t{1} << 20);
  NTSTATUS status;
  ULONG needed = 0;
  while ((status = query(kSystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()),
                         &needed)) == kInfoLengthMismatch) {
    // The buffer goes from 1 MiB to 2, 4 and so on. Handles may be opened between two calls, so
    // even an exact size could be too small by the next one.
    buffer.resize(buffer.size() * 2);
  }
  if (status != 0) return 0;
  const auto* list = reinterpret_cast<const SystemHandleList*>(buffer.data());
  const ULONG self = ::GetCurrentProcessId();
  std::size_t count = 0;
  for (ULONG index = 0; index < list->count; ++index) {
    if (list->entries[index].owner_process == self) ++count;
  }
  return count;
}

// EnumChildWindows also visits the children of children, so this callback does not descend itself.
// Returning TRUE keeps the enumeration going.
BOOL CALLBACK CountChild(HWND, LPARAM count) {
  ++*reinterpret_cast<std::size_t*>(count);
  return TRUE;
}

BOOL CALLBACK CountOwnWindow(HWND window, LPARAM count) {
  DWORD process = 0;
  ::GetWindowThreadProcessId(window, &process);
  // The enumeration covers the windows of other processes too, so the owner is tested first. Child
  // windows are then counted along with their parent, without a test of their own.
  if (process == ::GetCurrentProcessId()) {
    ++*reinterpret_cast<std::size_t*>(count);
    ::EnumChildWindows(window, &CountChild, count);
  }
  return TRUE;
}

std::size_t CountWindows() {
  std::size_t count = 0;
  ::EnumWindows(&CountOwnWindow, reinterpret_cast<LPARAM>(&count));
  // Message-only windows (OLE keeps one per apartment) are not enumerated above.
  for (HWND window = ::FindWindowExW(HWND_MESSAGE, nullptr, nullptr, nullptr); window != nullptr;
       window = ::FindWindowExW(HWND_MESSAGE, window, nullptr, nullptr)) {
    // The walk meets other processes' message-only windows as well, so each goes through the same
    // owner test.
    CountOwnWindow(window, reinterpret_cast<LPARAM>(&count));
  }
  return count;
}

// An entry of the GDI handle table: the object's kernel address, the owner,
// a reuse counter, the object's type (zero for a free entry) and a user pointer.
struct GdiTableEntry {
  // The fixed widths add up to 24 bytes (8 + 4 + 2 + 1 + 1 + 8), the stride by which the table is
  // indexed.
  std::uint64_t object;
  std::uint32_t owner;
  std::uint16_t unique;
  std::uint8_t type;
  std::uint8_t flags;
  std::uint64_t user;
};
constexpr std::size_t kGdiTableEntries = 0x10000;
// PEB.GdiSharedHandleTable in the 64-bit layout.
constexpr std::size_t kGdiTableOffsetInPeb = 0xF8;

std::size_t CountGdiTableEntries() {
  const auto query =
      reinterpret_cast<QueryProcessInformation>(NtdllFunction("NtQueryInformationProcess"));
  PROCESS_BASIC_INFORMATION basic{};
  if (query == nullptr ||
      query(::GetCurrentProcess(), ProcessBasicInformation, &basic, sizeof(basic), nullptr) != 0) {
    return 0;
  }
  const auto* peb = reinterpret_cast<const unsigned char*>(basic.PebBaseAddress);
  // The PEB holds a pointer to the table, not the table itself, hence the extra dereference. It
  // may be null, which counts as no entries.
  const auto* table = *reinterpret_cast<const GdiTableEntry* const*>(peb + kGdiTableOffsetInPeb);
  if (table == nullptr) return 0;
  std::size_t count = 0;
  for (std::size_t index = 0; index < kGdiTableEntries; ++index) {
    if (table[index].type != 0) ++count;
  }
  return count;
}

// Converts before subtracting, because unsigned subtraction would wrap: 120 to 100 gives -20, not
// a huge number.
long long Growth(std::size_t before, std::size_t after) {
  return static_cast<long long>(after) - static_cast<long long>(before);
}

void AppendLine(std::string& text, const char* name, std::size_t before, std::size_t after) {
  char line[160];
  std::snprintf(line, sizeof(line), "  %-44s %12zu -> %12zu (%+lld)\n", name, before, after,
                Growth(before, after));
  text += line;
}

void CheckGrowth(std::string& text, const char* name, std::size_t before, std::size_t after,
                 long long margin) {
  // The margin itself is allowed: with a margin of 5, going from 100 to 105 adds nothing and 106
  // adds a line. A figure that shrank passes under any margin of 0 or more.
  if (Growth(before, after) <= margin) return;
  text += std::string(name) + " grew from " + std::to_string(before) + " to " +
          std::to_string(after) + " (allowed +" + std::to_string(margin) + ")\n";
}

}  // namespace

namespace {

ProcessResources MeasureOnce() {
  ProcessResources resources;
  const HANDLE self = ::GetCurrentProcess();
  ::GetProcessHandleCount(self, &resources.handle_count);
  // Where the documented count works, the listed figure stays 0 in both measurements and so shows
  // no growth.
  if (resources.handle_count == 0) resources.listed_handles = CountListedHandles();
  resources.user_objects = ::GetGuiResources(self, GR_USEROBJECTS);
  resources.gdi_objects = ::GetGuiResources(self, GR_GDIOBJECTS);
  PROCESS_MEMORY_COUNTERS_EX memory{};
  memory.cb = sizeof(memory);
  // The extended structure begins with the fields of the plain one, so the cast is valid, and the
  // size passed tells the call to fill in PrivateUsage too.
  if (::GetProcessMemoryInfo(self, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                             sizeof(memory))) {
    resources.private_bytes = memory.PrivateUsage;
    resources.committed_bytes = memory.PagefileUsage;
  }
  resources.windows = CountWindows();
  if (resources.gdi_objects == 0) resources.gdi_table_entries = CountGdiTableEntries();
  return resources;
}

}  // namespace

ProcessResources MeasureProcessResources() {
  // The first measurement in a process makes the system commit memory of its
  // own that it keeps (1.5 MiB under Wine on a machine running many
  // processes), so it is taken once and thrown away.
  static const bool primed = [] {
    MeasureOnce();
    return true;
  }();
  (void)primed;
  return MeasureOnce();
}

std::string DescribeResources(const ProcessResources& before, const ProcessResources& after) {
  std::string text;
  AppendLine(text, "handles (GetProcessHandleCount)", before.handle_count, after.handle_count);
  AppendLine(text, "handles (system handle list)", before.listed_handles, after.listed_handles);
  AppendLine(text, "USER objects (GetGuiResources)", before.user_objects, after.user_objects);
  AppendLine(text, "windows (top-level, child, message-only)", before.windows, after.windows);
  AppendLine(text, "GDI objects (GetGuiResources)", before.gdi_objects, after.gdi_objects);
  AppendLine(text, "GDI handle table entries", before.gdi_table_entries, after.gdi_table_entries);
  AppendLine(text, "private bytes (PrivateUsage)", before.private_bytes, after.private_bytes);
  AppendLine(text, "committed bytes (PagefileUsage)", before.committed_bytes,
             after.committed_bytes);
  return text;
}

std::string ResourcesBeyondMargin(const ProcessResources& before, const ProcessResources& after,
                                  const ResourceMargin& margin) {
  std::string text;
  // A documented count and its fallback share one margin, and windows are held to the margin for
  // USER objects.
  CheckGrowth(text, "handle count", before.handle_count, after.handle_count, margin.handles);
  CheckGrowth(text, "listed handles", before.listed_handles, after.listed_handles, margin.handles);
  CheckGrowth(text, "USER objects", before.user_objects, after.user_objects, margin.user_objects);
  CheckGrowth(text, "windows", before.windows, after.windows, margin.user_objects);
  CheckGrowth(text, "GDI objects", before.gdi_objects, after.gdi_objects, margin.gdi_objects);
  CheckGrowth(text, "GDI table entries", before.gdi_table_entries, after.gdi_table_entries,
              margin.gdi_objects);
  CheckGrowth(text, "private bytes", before.private_bytes, after.private_bytes, margin.bytes);
  CheckGrowth(text, "committed bytes", before.committed_bytes, after.committed_bytes, margin.bytes);
  return text;
}

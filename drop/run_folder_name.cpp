#include "drop/run_folder_name.h"

namespace {

constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";
constexpr std::size_t kTimeDigits = 16;
constexpr std::size_t kMaxIdDigits = 10;

}  // namespace

std::u16string RunFolderName(const RunIdentity& run) {
  std::u16string name;
  for (char digit : std::to_string(run.process_id)) name.push_back(static_cast<char16_t>(digit));
  name.push_back(u'-');
  for (int shift = 60; shift >= 0; shift -= 4)
    name.push_back(kHexDigits[(run.start_time >> shift) & 0xF]);
  return name;
}

std::optional<RunIdentity> ParseRunFolderName(std::u16string_view name) {
  const std::size_t dash = name.find(u'-');
  if (dash == std::u16string_view::npos || dash == 0 || dash > kMaxIdDigits) return std::nullopt;
  if (name.size() - dash - 1 != kTimeDigits) return std::nullopt;
  // Written without leading zeros, so one folder has one name.
  if (name[0] == u'0' && dash > 1) return std::nullopt;
  std::uint64_t id = 0;
  for (char16_t unit : name.substr(0, dash)) {
    if (unit < u'0' || unit > u'9') return std::nullopt;
    id = id * 10 + static_cast<std::uint64_t>(unit - u'0');
  }
  if (id > UINT32_MAX) return std::nullopt;
  std::uint64_t time = 0;
  for (char16_t unit : name.substr(dash + 1)) {
    std::uint64_t digit;
    if (unit >= u'0' && unit <= u'9') {
      digit = static_cast<std::uint64_t>(unit - u'0');
    } else if (unit >= u'A' && unit <= u'F') {
      digit = static_cast<std::uint64_t>(unit - u'A' + 10);
    } else {
      return std::nullopt;
    }
    time = time << 4 | digit;
  }
  return RunIdentity{static_cast<std::uint32_t>(id), time};
}

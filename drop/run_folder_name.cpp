/*
 * Turns a run's identity and its random part into a folder name and back. The parsers accept only
 * the spelling the formatters write, so a name that parses formats back to the very same text.
 * ParseRunFolderName cuts the name at its first two dashes and gives each piece to a number parser
 * that refuses whatever is not a digit of its own. The names of fresh program folders go through
 * the same pair of hexadecimal helpers.
 */
#include "drop/run_folder_name.h"

namespace {

constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";
constexpr std::size_t kHexNumberDigits = 16;
constexpr std::size_t kMaxIdDigits = 10;

void AppendHex(std::u16string& name, std::uint64_t value) {
  for (int shift = 60; shift >= 0; shift -= 4) name.push_back(kHexDigits[(value >> shift) & 0xF]);
}

// Exactly 16 digits fill 64 bits, so the shifts below lose nothing. Lower-case digits are refused
// because AppendHex never writes them.
std::optional<std::uint64_t> ParseHex(std::u16string_view digits) {
  if (digits.size() != kHexNumberDigits) return std::nullopt;
  std::uint64_t value = 0;
  for (char16_t unit : digits) {
    std::uint64_t digit;
    if (unit >= u'0' && unit <= u'9') {
      digit = static_cast<std::uint64_t>(unit - u'0');
    } else if (unit >= u'A' && unit <= u'F') {
      digit = static_cast<std::uint64_t>(unit - u'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value << 4 | digit;
  }
  return value;
}

std::optional<std::uint32_t> ParseProcessId(std::u16string_view digits) {
  if (digits.empty() || digits.size() > kMaxIdDigits) return std::nullopt;
  // Written without leading zeros, so one folder has one name.
  if (digits[0] == u'0' && digits.size() > 1) return std::nullopt;
  // Ten digits reach at most 9,999,999,999, which 64 bits hold, so the range can be checked once
  // after the loop: 4294967296 is added up correctly and then refused.
  std::uint64_t id = 0;
  for (char16_t unit : digits) {
    if (unit < u'0' || unit > u'9') return std::nullopt;
    id = id * 10 + static_cast<std::uint64_t>(unit - u'0');
  }
  if (id > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(id);
}

}  // namespace

std::u16string FormatRunFolderName(const RunFolderName& name) {
  std::u16string text;
  for (char digit : std::to_string(name.run.process_id)) {
    text.push_back(static_cast<char16_t>(digit));
  }
  text.push_back(u'-');
  AppendHex(text, name.run.start_time);
  text.push_back(u'-');
  AppendHex(text, name.nonce);
  return text;
}

std::optional<RunFolderName> ParseRunFolderName(std::u16string_view name) {
  const std::size_t first_dash = name.find(u'-');
  if (first_dash == std::u16string_view::npos) return std::nullopt;
  const std::size_t second_dash = name.find(u'-', first_dash + 1);
  if (second_dash == std::u16string_view::npos) return std::nullopt;
  const std::optional<std::uint32_t> id = ParseProcessId(name.substr(0, first_dash));
  const std::optional<std::uint64_t> time =
      ParseHex(name.substr(first_dash + 1, second_dash - first_dash - 1));
  // A third dash stays in this piece, where ParseHex refuses it.
  const std::optional<std::uint64_t> nonce = ParseHex(name.substr(second_dash + 1));
  if (!id || !time || !nonce) return std::nullopt;
  return RunFolderName{RunIdentity{*id, *time}, *nonce};
}

std::u16string FormatFreshProgramFolderName(std::uint64_t nonce) {
  std::u16string name(kProgramFolderName);
  name.push_back(u' ');
  AppendHex(name, nonce);
  return name;
}

bool IsFreshProgramFolderName(std::u16string_view name) {
  const std::u16string_view base(kProgramFolderName);
  // The size is compared first: it keeps the index and the substr that follow inside the name.
  return name.size() == base.size() + 1 + kHexNumberDigits && name.substr(0, base.size()) == base &&
         name[base.size()] == u' ' && ParseHex(name.substr(base.size() + 1)).has_value();
}

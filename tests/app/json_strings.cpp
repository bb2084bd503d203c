/*
 * Decodes one JSON array of strings into UTF-8 strings in a single forward pass.
 * DecodeJsonStringArray drives a Reader, whose one cursor moves past punctuation in Take and past
 * string literals in String. A mismatch anywhere ends the decode with nullopt, so a caller gets
 * the whole array or nothing.
 */
#include "tests/app/json_strings.h"

#include <cstdint>

namespace {

// Views the text without copying it, so the text must outlive the reader. A failed String leaves
// the cursor where it stopped, so reading cannot resume after one.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  void SkipBlanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\n' || text_[pos_] == '\r'))
      ++pos_;
  }
  // Blanks are consumed even when the answer is false, the character only on a match, so a caller
  // can try one token and then another.
  bool Take(char expected) {
    SkipBlanks();
    if (pos_ < text_.size() && text_[pos_] == expected) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool AtEnd() {
    SkipBlanks();
    return pos_ == text_.size();
  }

  // Blanks are skipped before the opening quote but kept inside the string. Unescaped bytes are
  // copied as they are, so raw UTF-8 passes through unchanged.
  std::optional<std::string> String() {
    if (!Take('"')) return std::nullopt;
    std::string value;
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '"') return value;
      if (c != '\\') {
        value += c;
        continue;
      }
      if (pos_ >= text_.size()) return std::nullopt;
      const char escape = text_[pos_++];
      switch (escape) {
        case '"':
          value += '"';
          break;
        case '\\':
          value += '\\';
          break;
        case '/':
          value += '/';
          break;
        case 'b':
          value += '\b';
          break;
        case 'f':
          value += '\f';
          break;
        case 'n':
          value += '\n';
          break;
        case 'r':
          value += '\r';
          break;
        case 't':
          value += '\t';
          break;
        case 'u': {
          std::optional<std::uint32_t> unit = Hex4();
          if (!unit) return std::nullopt;
          std::uint32_t code_point = *unit;
          if (code_point >= 0xd800 && code_point < 0xdc00 && text_.substr(pos_, 2) == "\\u") {
            pos_ += 2;
            const std::optional<std::uint32_t> low = Hex4();
            if (!low || *low < 0xdc00 || *low >= 0xe000) return std::nullopt;
            code_point = 0x10000 + ((code_point - 0xd800) << 10) + (*low - 0xdc00);
          }
          AppendUtf8(value, code_point);
          break;
        }
        default:
          return std::nullopt;
      }
    }
    return std::nullopt;
  }

 private:
  // The length is checked once for all four digits, which lets the loop index freely. Either
  // letter case counts: 00e9 and 00E9 both give 0xe9.
  std::optional<std::uint32_t> Hex4() {
    if (pos_ + 4 > text_.size()) return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[pos_++];
      value <<= 4;
      if (c >= '0' && c <= '9')
        value |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        value |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        value |= static_cast<std::uint32_t>(c - 'A' + 10);
      else
        return std::nullopt;
    }
    return value;
  }

  static void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xc0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xe0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
      out += static_cast<char>(0xf0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::optional<std::vector<std::string>> DecodeJsonStringArray(std::string_view json) {
  Reader reader(json);
  if (!reader.Take('[')) return std::nullopt;
  std::vector<std::string> items;
  // An empty array is settled here because the loop demands a string first, and again after each
  // comma: ["a",] fails.
  if (!reader.Take(']')) {
    do {
      std::optional<std::string> item = reader.String();
      if (!item) return std::nullopt;
      items.push_back(std::move(*item));
    } while (reader.Take(','));
    if (!reader.Take(']')) return std::nullopt;
  }
  if (!reader.AtEnd()) return std::nullopt;
  return items;
}

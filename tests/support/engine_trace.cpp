#include "tests/support/engine_trace.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

namespace velunor_test {
namespace {

class JsonScanner {
 public:
  explicit JsonScanner(std::string_view text) : text_(text) {}

  void SkipSpace() {
    while (position_ < text_.size() && (text_[position_] == ' ' || text_[position_] == '\t' ||
                                        text_[position_] == '\r' || text_[position_] == '\n')) {
      ++position_;
    }
  }

  bool Consume(char expected) {
    SkipSpace();
    if (position_ < text_.size() && text_[position_] == expected) {
      ++position_;
      return true;
    }
    return false;
  }

  char Peek() {
    SkipSpace();
    return position_ < text_.size() ? text_[position_] : '\0';
  }

  bool AtEnd() {
    SkipSpace();
    return position_ == text_.size();
  }

  bool ReadString(std::string& out) {
    if (!Consume('"')) return false;
    out.clear();
    while (position_ < text_.size()) {
      const char character = text_[position_++];
      if (character == '"') return true;
      if (character != '\\') {
        out += character;
        continue;
      }
      if (position_ >= text_.size()) return false;
      const char escape = text_[position_++];
      switch (escape) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          uint32_t unit = 0;
          if (!ReadHexUnit(unit)) return false;
          if (unit >= 0xD800 && unit <= 0xDBFF && position_ + 1 < text_.size() &&
              text_[position_] == '\\' && text_[position_ + 1] == 'u') {
            position_ += 2;
            uint32_t low = 0;
            if (!ReadHexUnit(low)) return false;
            if (low >= 0xDC00 && low <= 0xDFFF) {
              unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            } else {
              AppendUtf8(out, unit);
              unit = low;
            }
          }
          AppendUtf8(out, unit);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  // Skips one value of any kind and returns its text.
  bool SkipValue(std::string_view& value) {
    SkipSpace();
    const std::size_t start = position_;
    if (!SkipValueHere(0)) return false;
    value = text_.substr(start, position_ - start);
    return true;
  }

 private:
  bool SkipValueHere(int depth) {
    if (depth > 512) return false;
    const char first = Peek();
    if (first == '"') {
      std::string ignored;
      return ReadString(ignored);
    }
    if (first == '[' || first == '{') {
      const char closing = first == '[' ? ']' : '}';
      ++position_;
      if (Consume(closing)) return true;
      do {
        if (first == '{') {
          std::string key;
          if (!ReadString(key) || !Consume(':')) return false;
        }
        SkipSpace();
        if (!SkipValueHere(depth + 1)) return false;
      } while (Consume(','));
      return Consume(closing);
    }
    const std::size_t start = position_;
    while (position_ < text_.size() && text_[position_] != ',' && text_[position_] != '}' &&
           text_[position_] != ']' && text_[position_] != ' ') {
      ++position_;
    }
    return position_ > start;
  }

  bool ReadHexUnit(uint32_t& unit) {
    if (position_ + 4 > text_.size()) return false;
    const char* begin = text_.data() + position_;
    const auto result = std::from_chars(begin, begin + 4, unit, 16);
    if (result.ptr != begin + 4) return false;
    position_ += 4;
    return true;
  }

  static void AppendUtf8(std::string& out, uint32_t code_point) {
    if (code_point < 0x80) {
      out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
      out += static_cast<char>(0xC0 | (code_point >> 6));
      out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
      out += static_cast<char>(0xE0 | (code_point >> 12));
      out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code_point >> 18));
      out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
  }

  std::string_view text_;
  std::size_t position_ = 0;
};

template <typename Number>
std::optional<Number> ParseNumber(std::string_view text) {
  Number value{};
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string TraceRecord::Text(std::string_view key) const {
  const auto found = strings.find(key);
  return found == strings.end() ? std::string() : found->second;
}

bool TraceRecord::Flag(std::string_view key) const {
  const auto found = flags.find(key);
  return found != flags.end() && found->second;
}

uint64_t TraceRecord::Handle(std::string_view key) const {
  return ParseNumber<uint64_t>(Raw(key)).value_or(0);
}

int64_t TraceRecord::Integer(std::string_view key) const {
  return ParseNumber<int64_t>(Raw(key)).value_or(0);
}

std::string_view TraceRecord::Raw(std::string_view key) const {
  const auto found = raw.find(key);
  return found == raw.end() ? std::string_view() : std::string_view(found->second);
}

std::optional<TraceRecord> ParseTraceLine(std::string_view line) {
  JsonScanner scanner(line);
  if (!scanner.Consume('{')) return std::nullopt;
  TraceRecord record;
  if (!scanner.Consume('}')) {
    do {
      std::string key;
      if (!scanner.ReadString(key) || !scanner.Consume(':')) return std::nullopt;
      const char first = scanner.Peek();
      if (first == '"') {
        std::string_view text;
        JsonScanner copy = scanner;
        if (!copy.SkipValue(text)) return std::nullopt;
        std::string value;
        if (!scanner.ReadString(value)) return std::nullopt;
        record.raw[key] = std::string(text);
        record.strings[key] = std::move(value);
        continue;
      }
      std::string_view text;
      if (!scanner.SkipValue(text)) return std::nullopt;
      record.raw[key] = std::string(text);
      if (text == "true" || text == "false") {
        record.flags[key] = text == "true";
      } else if (first != '[' && first != '{' && text != "null") {
        const std::optional<double> number = ParseNumber<double>(text);
        if (!number) return std::nullopt;
        record.numbers[key] = *number;
      }
    } while (scanner.Consume(','));
    if (!scanner.Consume('}')) return std::nullopt;
  }
  if (!scanner.AtEnd()) return std::nullopt;
  const auto fn = record.strings.find("fn");
  if (fn == record.strings.end()) return std::nullopt;
  record.fn = fn->second;
  return record;
}

std::vector<TraceRecord> ParseEngineTrace(std::string_view text) {
  std::vector<TraceRecord> records;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (std::optional<TraceRecord> record = ParseTraceLine(line)) {
      records.push_back(std::move(*record));
    }
  }
  return records;
}

std::vector<TraceRecord> ReadEngineTrace(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return {};
  std::ostringstream text;
  text << file.rdbuf();
  return ParseEngineTrace(text.str());
}

std::vector<TraceRecord> RecordsNamed(const std::vector<TraceRecord>& records,
                                      std::string_view fn) {
  std::vector<TraceRecord> named;
  std::copy_if(records.begin(), records.end(), std::back_inserter(named),
               [fn](const TraceRecord& record) { return record.fn == fn; });
  return named;
}

std::vector<std::string> FunctionSequence(const std::vector<TraceRecord>& records,
                                          const std::vector<std::string>& ignored) {
  std::vector<std::string> sequence;
  for (const TraceRecord& record : records) {
    if (std::find(ignored.begin(), ignored.end(), record.fn) == ignored.end()) {
      sequence.push_back(record.fn);
    }
  }
  return sequence;
}

}  // namespace velunor_test

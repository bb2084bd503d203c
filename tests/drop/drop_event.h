// The drop events as the application reads them: a method call decoded from
// the bytes of the engine's standard method codec by the stand-in engine's
// decoder.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

struct DropEvent {
  enum class Argument { kNull, kDoubles, kStrings };

  std::string method;
  Argument argument = Argument::kNull;
  // An empty general list decodes as kStrings with no strings.
  std::vector<double> doubles;
  std::vector<std::string> strings;

  friend bool operator==(const DropEvent&, const DropEvent&) = default;
};

// Decodes a method name followed by null or a general list whose elements
// are all doubles or all strings; nothing for any other or malformed message,
// or when bytes are left over.
std::optional<DropEvent> DecodeDropEvent(const std::vector<std::uint8_t>& bytes);

DropEvent Entered(double x, double y);
DropEvent Updated(double x, double y);
DropEvent Exited();
DropEvent PerformOperation(std::vector<std::string> items);

// For readable test failures.
void PrintTo(const DropEvent& event, std::ostream* out);

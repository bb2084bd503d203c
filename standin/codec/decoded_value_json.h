// JSON of decoded codec values, for the stand-in engine's trace.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <string>

#include "standin/codec/standard_codec_decoder.h"

namespace standin {

// Scalars become JSON scalars (NaN and infinities become the strings "NaN",
// "Infinity" and "-Infinity"); a string becomes a JSON string; a general list
// becomes an array; the other kinds become one-key objects:
// {"map":[[key,value],...]}, {"uint8":[...]}, {"int32":[...]},
// {"int64":[...]}, {"float64":[...]}, {"float32":[...]}, {"largeint":"text"}.
nlohmann::ordered_json ToJsonValue(const DecodedValue& value);

// ToJsonValue as one line of text: a float64 always shows a fraction or an
// exponent, and bytes of a string that are not valid UTF-8 become U+FFFD.
std::string ToJson(const DecodedValue& value);

// The start of ToJson's text, at most `max_length` bytes and then "..." when
// cut; the elements of a large list are not rendered beyond that point.
std::string JsonPreview(const DecodedValue& value, std::size_t max_length);

}  // namespace standin

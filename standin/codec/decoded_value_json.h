// JSON text of decoded codec values, for the stand-in engine's trace.
#pragma once

#include <string>
#include <string_view>

#include "standin/codec/standard_codec_decoder.h"

namespace standin {

// A JSON string literal. Valid UTF-8 passes through; each byte that is not
// part of a valid sequence becomes U+FFFD.
void AppendJsonString(std::string& json, std::string_view text);

// Scalars become JSON scalars (a float64 always shows a fraction or an
// exponent; NaN and infinities become the strings "NaN", "Infinity" and
// "-Infinity"); a string becomes a JSON string; a general list becomes an
// array; the other kinds become one-key objects: {"map":[[key,value],...]},
// {"uint8":[...]}, {"int32":[...]}, {"int64":[...]}, {"float64":[...]},
// {"float32":[...]}, {"largeint":"text"}.
void AppendJsonValue(std::string& json, const DecodedValue& value);

std::string ToJson(const DecodedValue& value);

// The start of ToJson's text, at most `max_length` bytes and then "..." when
// cut; large lists are not rendered beyond that point.
std::string JsonPreview(const DecodedValue& value, std::size_t max_length);

}  // namespace standin

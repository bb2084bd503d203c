// The one answer to a method call from the application: success with a
// result, an error, or "not implemented".
#pragma once

#include <optional>
#include <string>

#include "engine/binary_messenger.h"
#include "engine/encodable_value.h"
#include "engine/standard_method_codec.h"

namespace flutter {

class MethodResult {
 public:
  // The codec is not owned and must outlive the result.
  MethodResult(BinaryReply reply, const StandardMethodCodec* codec);
  // A call never answered is answered "not implemented", so the engine
  // always gets its one answer.
  ~MethodResult();

  MethodResult(const MethodResult&) = delete;
  MethodResult& operator=(const MethodResult&) = delete;

  // Only the first answer is sent; later ones are ignored.
  void Success(const EncodableValue& result = EncodableValue());
  void Error(const std::string& code, const std::optional<std::string>& message = std::nullopt,
             const EncodableValue* details = nullptr);
  void NotImplemented();

  bool answered() const { return answered_; }

 private:
  void Answer(const std::vector<uint8_t>& envelope);

  BinaryReply reply_;
  const StandardMethodCodec* codec_;
  bool answered_ = false;
};

}  // namespace flutter

/*
 * Encodes the outcome of one method call and passes the bytes to the reply callback, while
 * answered_, tested on every answering path including the destructor's, lets only the first
 * outcome through.
 */
#include "engine/method_result.h"

#include <utility>
#include <vector>

namespace flutter {

MethodResult::MethodResult(BinaryReply reply, const StandardMethodCodec* codec)
    : reply_(std::move(reply)), codec_(codec) {}

MethodResult::~MethodResult() { NotImplemented(); }

void MethodResult::Success(const EncodableValue& result) {
  if (answered_) return;
  Answer(codec_->EncodeSuccessEnvelope(&result));
}

void MethodResult::Error(const std::string& code, const std::optional<std::string>& message,
                         const EncodableValue* details) {
  if (answered_) return;
  Answer(codec_->EncodeErrorEnvelope(code, message, details));
}

void MethodResult::NotImplemented() {
  if (answered_) return;
  Answer({});
}

void MethodResult::Answer(const std::vector<uint8_t>& envelope) {
  // Set before the callback runs, so a nested attempt to answer finds it already done.
  answered_ = true;
  // An envelope too large for the format's sizes goes as "not implemented".
  if (reply_) reply_(envelope.data(), envelope.size());
}

}  // namespace flutter

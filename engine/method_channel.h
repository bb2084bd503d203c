// A named channel that sends method calls to the application and answers
// the application's calls.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/binary_messenger.h"
#include "engine/encodable_value.h"
#include "engine/method_call.h"
#include "engine/method_result.h"
#include "engine/standard_method_codec.h"

namespace flutter {

// Called on the user-interface thread for each call the application makes.
using MethodCallHandler =
    std::function<void(const MethodCall& call, std::unique_ptr<MethodResult> result)>;

class MethodChannel {
 public:
  // Neither the messenger nor the codec is owned; both must outlive the channel.
  MethodChannel(BinaryMessenger* messenger, std::string name, const StandardMethodCodec* codec);

  // Sends without a reply handler; a null argument is sent as the codec's null.
  void InvokeMethod(const std::string& method, std::unique_ptr<EncodableValue> arguments) const;

  // Sets the channel's handler on the messenger; an empty one removes it. A
  // message that is not a method call is answered with the error
  // kMalformedCallError and never reaches the handler.
  void SetMethodCallHandler(MethodCallHandler handler) const;

  static constexpr char kMalformedCallError[] = "malformed_call";

 private:
  BinaryMessenger* messenger_;
  std::string name_;
  const StandardMethodCodec* codec_;
};

}  // namespace flutter

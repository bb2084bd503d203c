// A method name with its argument, as sent on a method channel.
#pragma once

#include <memory>
#include <string>

#include "engine/encodable_value.h"

namespace flutter {

class MethodCall {
 public:
  // A null argument pointer stands for the codec's null value.
  MethodCall(std::string method_name, std::unique_ptr<EncodableValue> arguments)
      : method_name_(std::move(method_name)), arguments_(std::move(arguments)) {}

  const std::string& method_name() const { return method_name_; }
  const EncodableValue* arguments() const { return arguments_.get(); }

 private:
  std::string method_name_;
  std::unique_ptr<EncodableValue> arguments_;
};

}  // namespace flutter

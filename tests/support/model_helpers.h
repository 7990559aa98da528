// Small helpers of the record-model tests: JSON text to an object of a
// given class, the text of a zeroing string, the message of a model error.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "model/object_factory.h"

namespace arcavel::test {

inline std::string Str(const TSecureString& s) { return std::string(s.data(), s.size()); }

template <typename T>
std::unique_ptr<T> Read(const std::string& json) {
  auto obj = CreateArvObject(TJsonValue::Parse(json));
  auto* typed = dynamic_cast<T*>(obj.get());
  EXPECT_NE(typed, nullptr) << json;
  if (typed == nullptr) return nullptr;
  obj.release();
  return std::unique_ptr<T>(typed);
}

inline std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EArvObjectError& e) {
    return e.what();
  }
  return "(no error)";
}

}  // namespace arcavel::test

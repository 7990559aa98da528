// The system implementations of every platform port, bundled for the library
// (src/platform/posix on Linux).
#pragma once

#include <memory>

#include "platform/platform.h"

namespace arcavel {

class TSystemPlatform {
 public:
  TSystemPlatform();
  ~TSystemPlatform();
  TSystemPlatform(const TSystemPlatform&) = delete;
  TSystemPlatform& operator=(const TSystemPlatform&) = delete;

  TPlatform& Platform() { return *FPlatform; }

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
  std::unique_ptr<TPlatform> FPlatform;
};

}  // namespace arcavel

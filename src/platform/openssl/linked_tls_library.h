// The TLS library port where OpenSSL is linked into the program: always
// present, every function resolved at link time. Loading and unloading only
// mark it so, which keeps the load/unload cycle of the callers observable.
#pragma once

#include "platform/ports/tls_library.h"

namespace arcavel {

class TLinkedTlsLibrary final : public ITlsLibrary {
 public:
  explicit TLinkedTlsLibrary(std::u16string hostProgramFolder) : FHostProgramFolder(std::move(hostProgramFolder)) {}
  bool IsLoaded() const override { return FLoaded; }
  bool Load(const std::u16string&, const std::u16string&) override { return FLoaded = true; }
  void Unload() override { FLoaded = false; }
  int TryLoadFile(const std::u16string&) override { return 0; }
  bool ModuleLoaded(std::u16string_view) const override { return true; }
  int Resolve(std::u16string_view, std::string_view) override { return 0; }
  void LoadErrorStrings() override {}
  std::u16string HostProgramFolder() const override { return FHostProgramFolder; }

 private:
  std::u16string FHostProgramFolder;
  bool FLoaded = false;
};

}  // namespace arcavel

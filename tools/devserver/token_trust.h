// The certificate authority whose client certificates the devserver accepts
// for "api/certlogin" (hardware-token sign-in): a certificate that chains to
// it and is valid now signs in the user named by its subject's common name.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace devserver {

class TTokenTrust {
 public:
  TTokenTrust();
  ~TTokenTrust();
  // Reads the CA certificate (PEM); false with the reason when unusable.
  bool Load(const std::string& pemFile, std::string& error);
  bool Loaded() const;
  // The user name a DER client certificate vouches for, or nothing when the
  // certificate is not one this authority issued (or is not valid now).
  std::optional<std::string> UserOf(std::string_view der) const;

 private:
  struct TState;
  std::unique_ptr<TState> FState;
};

}  // namespace devserver

// The certificate port over OpenSSL.
#pragma once

#include "platform/ports/certificates.h"

namespace arcavel {

class TOpenSslCertificates final : public ICertificates {
 public:
  std::optional<std::vector<TSubjectAltName>> SubjectAltNames(std::string_view der) override;
  std::string Sha1(std::string_view bytes) override;
};

}  // namespace arcavel

// Certificate port: the few X.509 and digest operations the system needs
// outside the TLS connection itself — the subject alternative names of a
// token certificate and SHA-1 fingerprints.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace arcavel {

struct TSubjectAltName {
  enum TKind { IpAddress, Email, OtherName };
  TKind Kind = OtherName;
  // OtherName: the type's object identifier in dotted form ("2.5.4.3").
  std::string Oid;
  // IpAddress: the raw address bytes (4 or 16); Email: the address; OtherName:
  // the text of a string value (empty for values of other types).
  std::string Value;
};

class ICertificates {
 public:
  virtual ~ICertificates() = default;
  // The subject alternative names of a DER certificate, in order; nullopt
  // when the bytes are not a certificate (an empty list when it has none).
  virtual std::optional<std::vector<TSubjectAltName>> SubjectAltNames(std::string_view der) = 0;
  // The 20 raw bytes of SHA-1 over bytes.
  virtual std::string Sha1(std::string_view bytes) = 0;
};

}  // namespace arcavel

// The facts of a token certificate's subject alternative names, read through
// the certificate port.
#include <cstdio>

#include "client/token_signin.h"

namespace arcavel {

// No list of names means false with info untouched; otherwise only fields of recognised entries
// are written, a later entry of the same kind overwrites an earlier one, and any other field keeps
// its previous value.
bool ParseGrivnCertificate(ICertificates& certificates, std::string_view der, TGrivnCertInfo& info) {
  const auto names = certificates.SubjectAltNames(der);
  if (!names) return false;
  bool found = false;
  for (const TSubjectAltName& name : *names) {
    if (name.Kind == TSubjectAltName::IpAddress) {
      // Each address form is told by its length: 4 bytes IPv4, 16 bytes IPv6.
      const auto* b = reinterpret_cast<const unsigned char*>(name.Value.data());
      char text[64];
      if (name.Value.size() == 4) {
        std::snprintf(text, sizeof text, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
      } else if (name.Value.size() == 16) {
        // Each byte pair forms one 16-bit group printed in lower-case hex without leading zeros or
        // "::" shortening: bytes 0x20 0x01 0x0d 0xb8 start the text "2001:db8:".
        std::snprintf(text, sizeof text, "%x:%x:%x:%x:%x:%x:%x:%x", (b[0] << 8) | b[1], (b[2] << 8) | b[3],
                      (b[4] << 8) | b[5], (b[6] << 8) | b[7], (b[8] << 8) | b[9], (b[10] << 8) | b[11],
                      (b[12] << 8) | b[13], (b[14] << 8) | b[15]);
      } else {
        // An address of any other length is skipped and does not count as found.
        continue;
      }
      info.IpAddress = text;
    } else if (name.Kind == TSubjectAltName::Email) {
      info.Mail = name.Value;
    } else if (name.Oid == "2.5.4.3") {
      info.Cn = name.Value;
    } else if (name.Oid == "1.3.6.1.1.16.1") {
      info.Guid = name.Value;
    } else if (name.Oid == "2.5.4.49") {
      info.Fdn = name.Value;
    } else if (name.Oid == "2.5.4.45") {
      info.ConnectorId = name.Value;
    } else if (name.Oid == "2.5.4.72") {
      // Only this exact text sets the flag; any other value for this OID clears it.
      info.HwTokenPresent = name.Value == "hwTokenPresent";
    } else {
      continue;
    }
    found = true;
  }
  return found;
}

}  // namespace arcavel

// The facts of a token certificate's subject alternative names (OpenSSL).
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstring>

#include "client/token_signin.h"

namespace arcavel {
namespace {

std::string StringOf(const ASN1_TYPE* value) {
  if (value == nullptr) return {};
  switch (value->type) {
    case V_ASN1_UTF8STRING:
    case V_ASN1_PRINTABLESTRING:
    case V_ASN1_IA5STRING:
    case V_ASN1_OCTET_STRING:
    case V_ASN1_BMPSTRING:
    case V_ASN1_T61STRING:
    case V_ASN1_VISIBLESTRING: {
      const ASN1_STRING* s = value->value.asn1_string;
      return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)), static_cast<std::size_t>(ASN1_STRING_length(s)));
    }
    default: return {};
  }
}

bool SameOid(const ASN1_OBJECT* oid, const char* text) {
  ASN1_OBJECT* wanted = OBJ_txt2obj(text, 1);
  const bool same = wanted != nullptr && OBJ_cmp(oid, wanted) == 0;
  ASN1_OBJECT_free(wanted);
  return same;
}

}  // namespace

bool ParseGrivnCertificate(std::string_view der, TGrivnCertInfo& info) {
  if (der.empty()) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  if (cert == nullptr) return false;
  auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  bool found = false;
  for (int i = 0; names != nullptr && i < sk_GENERAL_NAME_num(names); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
    if (name->type == GEN_IPADD) {
      // Each address form is checked by its length: 4 bytes IPv4, 16 bytes IPv6.
      const ASN1_OCTET_STRING* ip = name->d.iPAddress;
      const unsigned char* b = ASN1_STRING_get0_data(ip);
      const int n = ASN1_STRING_length(ip);
      char text[64];
      if (n == 4) {
        std::snprintf(text, sizeof text, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
      } else if (n == 16) {
        std::snprintf(text, sizeof text, "%x:%x:%x:%x:%x:%x:%x:%x", (b[0] << 8) | b[1], (b[2] << 8) | b[3],
                      (b[4] << 8) | b[5], (b[6] << 8) | b[7], (b[8] << 8) | b[9], (b[10] << 8) | b[11],
                      (b[12] << 8) | b[13], (b[14] << 8) | b[15]);
      } else {
        continue;
      }
      info.IpAddress = text;
      found = true;
    } else if (name->type == GEN_EMAIL) {
      const ASN1_IA5STRING* mail = name->d.rfc822Name;
      info.Mail.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(mail)), static_cast<std::size_t>(ASN1_STRING_length(mail)));
      found = true;
    } else if (name->type == GEN_OTHERNAME) {
      const OTHERNAME* other = name->d.otherName;
      const std::string value = StringOf(other->value);
      if (SameOid(other->type_id, "2.5.4.3")) info.Cn = value;
      else if (SameOid(other->type_id, "1.3.6.1.1.16.1")) info.Guid = value;
      else if (SameOid(other->type_id, "2.5.4.49")) info.Fdn = value;
      else if (SameOid(other->type_id, "2.5.4.45")) info.ConnectorId = value;
      else if (SameOid(other->type_id, "2.5.4.72")) info.HwTokenPresent = value == "hwTokenPresent";
      else continue;
      found = true;
    }
  }
  GENERAL_NAMES_free(names);
  X509_free(cert);
  return found;
}

}  // namespace arcavel

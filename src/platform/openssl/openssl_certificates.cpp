// The certificate port over OpenSSL (see openssl_certificates.h).
#include "platform/openssl/openssl_certificates.h"

#include <openssl/objects.h>

#include "platform/openssl/openssl_handles.h"

namespace arcavel {
namespace {

// Copies the string's stored bytes as they are, with the length taken from ASN1_STRING_length
// rather than from a terminator. A null string gives an empty result.
std::string Bytes(const ASN1_STRING* s) {
  if (s == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                     static_cast<std::size_t>(ASN1_STRING_length(s)));
}

// The text of an other-name's value when it is one of the string types.
std::string StringValue(const ASN1_TYPE* value) {
  if (value == nullptr) return {};
  // Only string types yield text, and each is copied byte for byte without conversion, so a BMP
  // string comes back in its two-byte encoding. Any other value type gives an empty string.
  switch (value->type) {
    case V_ASN1_UTF8STRING:
    case V_ASN1_PRINTABLESTRING:
    case V_ASN1_IA5STRING:
    case V_ASN1_OCTET_STRING:
    case V_ASN1_BMPSTRING:
    case V_ASN1_T61STRING:
    case V_ASN1_VISIBLESTRING: return Bytes(value->value.asn1_string);
    default: return {};
  }
}

std::string OidText(const ASN1_OBJECT* oid) {
  char text[128];
  // The last argument 1 forces dotted numeric form. The result is the full length needed, so a
  // value at or above the buffer size means truncation.
  const int n = OBJ_obj2txt(text, sizeof text, oid, 1);
  if (n <= 0 || n >= static_cast<int>(sizeof text)) return {};
  return std::string(text, static_cast<std::size_t>(n));
}

}  // namespace

std::optional<std::vector<TSubjectAltName>> TOpenSslCertificates::SubjectAltNames(std::string_view der) {
  // Empty input gives nullopt, which differs from a certificate without alternative names: that
  // one gives an empty vector.
  if (der.empty()) return std::nullopt;
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  const TX509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  if (!cert) return std::nullopt;
  std::vector<TSubjectAltName> out;
  // This is null when the extension is absent or fails to parse; the loop condition then yields an
  // empty list.
  const TGeneralNamesPtr names(
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert.get(), NID_subject_alt_name, nullptr, nullptr)));
  for (int i = 0; names && i < sk_GENERAL_NAME_num(names.get()); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(names.get(), i);
    TSubjectAltName entry;
    if (name->type == GEN_IPADD) {
      entry.Kind = TSubjectAltName::IpAddress;
      // IP addresses stay raw octets, 4 for IPv4 or 16 for IPv6, not dotted text.
      entry.Value = Bytes(name->d.iPAddress);
    } else if (name->type == GEN_EMAIL) {
      entry.Kind = TSubjectAltName::Email;
      entry.Value = Bytes(name->d.rfc822Name);
    } else if (name->type == GEN_OTHERNAME) {
      entry.Kind = TSubjectAltName::OtherName;
      entry.Oid = OidText(name->d.otherName->type_id);
      entry.Value = StringValue(name->d.otherName->value);
    } else {
      // Other name kinds, such as DNS names and URIs, are skipped.
      continue;
    }
    out.push_back(std::move(entry));
  }
  return out;
}

std::string TOpenSslCertificates::Sha1(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // Returns the raw digest (20 bytes for SHA-1), not hex. A failed digest gives an empty string.
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha1(), nullptr) != 1) return {};
  return std::string(reinterpret_cast<const char*>(digest), length);
}

}  // namespace arcavel

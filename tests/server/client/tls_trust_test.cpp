// TLS trust against the local vault server: verification, an extra CA given
// as DER bytes, the SHA-1 pin of the leaf (also on reused connections and new
// request objects), host names.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include "client/client.h"
#include "client/rest_send.h"
#include "common/text.h"
#include "support/devserver_suite.h"
#include "support/temp_dir.h"
#include "support/devserver_fixture.h"

namespace arcavel {
namespace {

// The DER encoding of a certificate and its SHA-1 digest as 20 raw bytes, the form in which the
// pin settings take it.
struct TCertificateFacts {
  std::string Der;
  std::string Sha1;
};

// Reads the first certificate in a PEM file. If it cannot be parsed, both fields come back empty,
// which the suite's SetUp catches by checking the digest length.
TCertificateFacts ReadCertificate(const std::string& pemFile) {
  TCertificateFacts facts;
  const std::string pem = test::ReadFileText(pemFile);
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (cert == nullptr) return facts;
  unsigned char* der = nullptr;
  // With der null, i2d_X509 allocates the buffer itself; it is freed once copied.
  const int n = i2d_X509(cert, &der);
  facts.Der.assign(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
  OPENSSL_free(der);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // The digest covers the whole DER certificate, the same bytes that ServerCertificateSha1 is
  // compared against.
  X509_digest(cert, EVP_sha1(), digest, &length);
  facts.Sha1.assign(reinterpret_cast<char*>(digest), length);
  X509_free(cert);
  return facts;
}

class TlsTrustTest : public test::TDevServerSuite {
 protected:
  void SetUp() override {
    TDevServerSuite::SetUp();
    Facts = ReadCertificate(Server->CertificateFile());
    ASSERT_EQ(Facts.Sha1.size(), 20u);
  }
  // Passes only when the transfer succeeds and the server answers 200.
  bool Get(TRESTsend& http) {
    TSecureBytes body;
    return http.Get(Url("public/api/status"), &body, false) && http.ResultCode() == 200;
  }
  TCertificateFacts Facts;
};

TEST_F(TlsTrustTest, VerificationOffConnectsAndReportsTheLeaf) {
  // A fresh request object does not verify by default, yet it still records the leaf's SHA-1.
  TRESTsend http(Transports, u"");
  ASSERT_TRUE(Get(http));
  EXPECT_EQ(http.ServerCertificateSha1(), Facts.Sha1);
}

TEST_F(TlsTrustTest, TrustComesFromTheExtraCAOrThePin) {
  struct Case {
    const char* Label;
    bool UseCA;
    std::string Imprint;
    bool Connects;
  } cases[] = {
      {"no trust at all", false, "", false},
      {"the extra CA", true, "", true},
      {"a matching pin", false, Facts.Sha1, true},
      {"a wrong pin", false, std::string(20, 'x'), false},
      {"a wrong pin beats a trusted CA", true, std::string(20, 'x'), false},
      {"a pin written as hex text", false, std::string(40, 'a'), false},
  };
  // Each case starts from a fresh object with verification on, so settings from one case cannot
  // carry over to the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    TRESTsend http(Transports, u"");
    http.Settings().VerifyCertificate = true;
    if (c.UseCA) http.Settings().ExtraCADer = Facts.Der;
    // The pin is compared as raw digest bytes, so 40 hex characters never match. The wrong-pin
    // case with a trusted CA shows that the pin is checked even when the chain passes.
    http.Settings().Imprint = c.Imprint;
    EXPECT_EQ(Get(http), c.Connects);
    if (!c.Connects) {
      // Every refusal, whether from the chain or from the pin, comes back as kSocketTlsError.
      EXPECT_EQ(http.LastError(), kSocketTlsError);
      // A refused pin says so rather than repeating the chain's complaint.
      if (!c.Imprint.empty()) {
        EXPECT_NE(http.LastErrorDesc().find("application verification"), std::string::npos) << http.LastErrorDesc();
      }
    }
  }
}

TEST_F(TlsTrustTest, AChangedPinIsNeverSkippedByAReusedConnection) {
  TRESTsend http(Transports, u"");
  http.Settings().VerifyCertificate = true;
  http.Settings().Imprint = Facts.Sha1;
  ASSERT_TRUE(Get(http));
  ASSERT_TRUE(Get(http));  // kept alive
  // The pin is changed between requests on the kept-alive connection; the next request still
  // fails, and the correct pin is accepted again afterwards.
  http.Settings().Imprint = std::string(20, 'x');
  EXPECT_FALSE(Get(http));
  http.Settings().Imprint = Facts.Sha1;
  EXPECT_TRUE(Get(http));
  // A new request object (a new sign-in) checks again as well.
  TRESTsend other(Transports, u"");
  other.Settings().VerifyCertificate = true;
  other.Settings().Imprint = std::string(20, 'y');
  EXPECT_FALSE(Get(other));
}

TEST_F(TlsTrustTest, TheHostNameIsCheckedWhenVerifying) {
  test::TDevServer elsewhere({"--listen", "127.0.0.2:0"});
  ASSERT_TRUE(elsewhere.Running());
  const TCertificateFacts facts = ReadCertificate(elsewhere.CertificateFile());
  const std::u16string url = u"https://127.0.0.2:" + IntToStr(elsewhere.Port()) + u"/public/api/status";
  TSecureBytes body;
  TRESTsend strict(Transports, u"");
  strict.Settings().VerifyCertificate = true;
  strict.Settings().ExtraCADer = facts.Der;
  EXPECT_FALSE(strict.Get(url, &body, false));  // the certificate names 127.0.0.1, not 127.0.0.2
  TRESTsend open(Transports, u"");
  // Without verification, the name mismatch does not stop the request.
  EXPECT_TRUE(open.Get(url, &body, false));
}

TEST_F(TlsTrustTest, ClientSettersSwitchVerificationOnAndReachTheLiveRequestObject) {
  TArvClient client(Context, Utf8ToUtf16(Server->BaseUrl()));
  // The wrong pin is set while verification is off, so Status still succeeds and reports the real
  // leaf digest.
  client.SetImprint(std::string(20, 'x'));
  EXPECT_FALSE(client.VerifyCertificate());  // a pin alone does not switch verification on
  ASSERT_TRUE(client.Status(false));
  EXPECT_EQ(client.ServerCertificateSha1(), Facts.Sha1);
  // SetCertCA switches verification on in the client's live request object.
  client.SetCertCA(Facts.Der);
  EXPECT_TRUE(client.VerifyCertificate());
  EXPECT_FALSE(client.Status(false));  // now the wrong pin counts
  client.SetImprint(Facts.Sha1);
  EXPECT_TRUE(client.Status(false)) << Utf16ToUtf8(client.GetErrorMsg());
}

// The client certificate reaches the server in the handshake, from a PEM file
// (certificate and key) or from PKCS#12 bytes with their password.
TEST_F(TlsTrustTest, ClientCertificateIsPresented) {
  // Builds a self-signed EC P-256 certificate. The version value 2 means X.509 v3; it is valid
  // from a minute ago for an hour, and its issuer is its own subject.
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 42);
  X509_gmtime_adj(X509_getm_notBefore(cert), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>("Ann's token"), -1, -1, 0);
  X509_set_issuer_name(cert, X509_get_subject_name(cert));
  X509_set_pubkey(cert, key);
  X509_sign(cert, key, EVP_sha256());
  test::TTempDir dir;
  FILE* pem = std::fopen(dir.File("client.pem").c_str(), "wb");
  ASSERT_NE(pem, nullptr);
  PEM_write_X509(pem, cert);
  // The PEM file holds the certificate followed by the unencrypted key.
  PEM_write_PrivateKey(pem, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(pem);
  // The PKCS#12 bundle has the password "secret". The trailing zeros leave the algorithms and
  // iteration counts to OpenSSL's defaults.
  PKCS12* p12 = PKCS12_create("secret", "token", key, cert, nullptr, 0, 0, 0, 0, 0);
  ASSERT_NE(p12, nullptr);
  unsigned char* der = nullptr;
  const int n = i2d_PKCS12(p12, &der);
  const std::string pkcs12(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
  OPENSSL_free(der);
  PKCS12_free(p12);
  X509_free(cert);
  EVP_PKEY_free(key);

  for (const bool fromFile : {true, false}) {
    SCOPED_TRACE(fromFile ? "PEM file" : "PKCS#12");
    TArvClient client(Context, Utf8ToUtf16(Server->BaseUrl()));
    client.SetCertCA(Facts.Der);
    if (fromFile) client.SetCertificateFile(dir.File("client.pem"));
    else client.SetPFX(pkcs12, "secret");
    // Clearing the log makes back() this client's own request.
    Server->ClearRequests();
    ASSERT_TRUE(client.Status(false)) << Utf16ToUtf8(client.GetErrorMsg());
    const auto requests = Server->Requests();
    ASSERT_FALSE(requests.empty());
    // The server logs the subject's common name of the certificate it was shown.
    EXPECT_EQ(requests.back().ClientCertificate, "Ann's token");
  }
  TArvClient wrongPassword(Context, Utf8ToUtf16(Server->BaseUrl()));
  wrongPassword.SetCertCA(Facts.Der);
  wrongPassword.SetPFX(pkcs12, "guess");
  // A wrong PKCS#12 password makes the request fail.
  EXPECT_FALSE(wrongPassword.Status(false));
  TArvClient none(Context, Utf8ToUtf16(Server->BaseUrl()));
  ASSERT_TRUE(none.Status(false));
  // A client without a certificate presents none, so the logged name is empty.
  EXPECT_EQ(Server->Requests().back().ClientCertificate, "");
}

}  // namespace
}  // namespace arcavel

// Token sign-in: finding the native host through the registry, the framed
// exchange with a real child process (including slow, silent, oversized and
// truncated answers), and the facts read from a certificate's alternative names.
#include "client/token_signin.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <chrono>
#include <gtest/gtest.h>

#include "client/client.h"
#include "common/base64.h"
#include "common/text.h"
#include "platform/curl/curl_transport.h"
#include "platform/posix/posix_process.h"
#include "support/devserver_fixture.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"

namespace arcavel {
namespace {

// A key and its certificate: a self-signed authority or one it issued.
struct TTestCert {
  // Each TTestCert creates its own P-256 key and an empty certificate in the member initializers,
  // and the destructor frees both. Copying is deleted so that two objects never free the same
  // pointers.
  EVP_PKEY* Key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  X509* Cert = X509_new();
  TTestCert() = default;
  TTestCert(const TTestCert&) = delete;
  TTestCert& operator=(const TTestCert&) = delete;
  ~TTestCert() {
    X509_free(Cert);
    EVP_PKEY_free(Key);
  }
  // When the output pointer is null, i2d_X509 allocates the buffer itself and returns the length.
  // The bytes are copied into the string before OPENSSL_free releases that buffer.
  std::string Der() const {
    unsigned char* der = nullptr;
    const int n = i2d_X509(Cert, &der);
    std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
    OPENSSL_free(der);
    return out;
  }
  // BIO_get_mem_data only points into the memory BIO's own buffer. The text is therefore copied
  // into the string before BIO_free releases it.
  std::string Pem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, Cert);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return out;
  }
};

// The context names both issuer and subject so the configuration text is resolved against them. If
// the text fails to parse, the check reports it and nothing is added. X509_add_ext stores its own
// copy of the extension, which is why ext is freed here, and freeing a null pointer does nothing.
void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  EXPECT_NE(ext, nullptr) << value;
  if (ext != nullptr) X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Fills out with a certificate for cn carrying the given subject alternative
// names (OpenSSL configuration syntax, e.g. "email:ann@example.org,IP:10.0.0.1";
// none when empty), issued by issuer or self-signed.
void MakeCertificate(TTestCert& out, const std::string& cn, const std::string& names, const TTestCert* issuer,
                     bool authority = false) {
  // The version field counts from zero, so the value 2 marks an X.509 v3 certificate, the version
  // that can carry extensions.
  X509_set_version(out.Cert, 2);
  // This counter is shared by every call in the process and is incremented before use, so the
  // first certificate gets serial 2. An authority and the certificates it issues in one run
  // therefore never share a serial.
  static long serial = 1;
  ASN1_INTEGER_set(X509_get_serialNumber(out.Cert), ++serial);
  // Validity runs from one minute ago to one hour ahead. A certificate made just now is then
  // already valid for the local server, even with a small clock difference.
  X509_gmtime_adj(X509_getm_notBefore(out.Cert), -60);
  X509_gmtime_adj(X509_getm_notAfter(out.Cert), 3600);
  X509_NAME* subject = X509_get_subject_name(out.Cert);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  // A self-signed certificate names itself as issuer. An issued certificate takes the issuer's
  // subject name, which lets a verifier link it to the authority.
  X509_set_issuer_name(out.Cert, issuer != nullptr ? X509_get_subject_name(issuer->Cert) : subject);
  X509_set_pubkey(out.Cert, out.Key);
  X509* signer = issuer != nullptr ? issuer->Cert : out.Cert;
  // An authority gets CA:TRUE and keyCertSign so it can sign other certificates. Every other
  // certificate gets the clientAuth usage needed to present it for TLS client sign-in.
  if (authority) {
    AddExtension(out.Cert, signer, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(out.Cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    AddExtension(out.Cert, signer, NID_ext_key_usage, "clientAuth");
  }
  // An empty names string leaves the certificate with no alternative-name extension at all. The
  // parsing test uses this for its "nothing found" case.
  if (!names.empty()) AddExtension(out.Cert, signer, NID_subject_alt_name, names);
  // Signing comes last because adding any field or extension afterwards would invalidate the
  // signature. The issuer's key is used when there is an issuer, otherwise the certificate's own
  // key.
  X509_sign(out.Cert, issuer != nullptr ? issuer->Key : out.Key, EVP_sha256());
}

// Builds a self-signed leaf with CN "token". Only the DER bytes survive the return, since the
// TTestCert frees its key and certificate here.
std::string CertificateWith(const std::string& names) {
  TTestCert cert;
  MakeCertificate(cert, "token", names, nullptr);
  return cert.Der();
}

TEST(GrivnCertificate, AlternativeNamesGiveTheFacts) {
  struct TCase {
    const char* Names;
    bool Found;
    TGrivnCertInfo Want;
  };
  // The IPv6 case fixes the expected text form: 2001:db8::1 comes back as eight groups with no
  // zero compression, 2001:db8:0:0:0:0:0:1. The role comparison is case-sensitive: HWTOKENPRESENT
  // still returns true but leaves HwTokenPresent false. Names of unrecognised kinds return false,
  // just like no names at all.
  const TCase cases[] = {
      {"email:ann@example.org", true, {false, "", "", "ann@example.org", "", "", "", ""}},
      {"otherName:2.5.4.3;UTF8:Ann Lee,otherName:2.5.4.49;UTF8:/O=Acme/CN=Ann Lee,"
       "otherName:1.3.6.1.1.16.1;UTF8:5f0c6d3e-1111-2222-3333-444455556666,otherName:2.5.4.45;UTF8:conn-17,"
       "otherName:2.5.4.72;UTF8:hwTokenPresent,IP:10.1.2.3",
       true,
       {true, "Ann Lee", "/O=Acme/CN=Ann Lee", "", "5f0c6d3e-1111-2222-3333-444455556666", "10.1.2.3", "conn-17", ""}},
      // The role must match exactly; a different one leaves no token.
      {"otherName:2.5.4.72;UTF8:HWTOKENPRESENT", true, {false, "", "", "", "", "", "", ""}},
      {"IP:2001:db8::1", true, {false, "", "", "", "", "2001:db8:0:0:0:0:0:1", "", ""}},
      // Names nobody asked for are not facts.
      {"DNS:host.example.org,otherName:1.2.3.4;UTF8:x", false, {}},
      {"", false, {}},
  };
  // One certificate service serves every case, so no state carried between parses may change the
  // later results.
  TOpenSslCertificates certs;
  for (const TCase& c : cases) {
    TGrivnCertInfo info;
    // StationKey is seeded with a value the certificate cannot supply. The final check then proves
    // parsing leaves that field alone while it sets all the others.
    info.StationKey = "kept";
    const std::string der = CertificateWith(c.Names);
    EXPECT_EQ(ParseGrivnCertificate(certs, der, info), c.Found) << c.Names;
    EXPECT_EQ(info.HwTokenPresent, c.Want.HwTokenPresent) << c.Names;
    EXPECT_EQ(info.Cn, c.Want.Cn) << c.Names;
    EXPECT_EQ(info.Fdn, c.Want.Fdn) << c.Names;
    EXPECT_EQ(info.Mail, c.Want.Mail) << c.Names;
    EXPECT_EQ(info.Guid, c.Want.Guid) << c.Names;
    EXPECT_EQ(info.IpAddress, c.Want.IpAddress) << c.Names;
    EXPECT_EQ(info.ConnectorId, c.Want.ConnectorId) << c.Names;
    EXPECT_EQ(info.StationKey, "kept") << "never set from the certificate";
  }
  TGrivnCertInfo info;
  // Three inputs are rejected: an empty string, a DER sequence header followed by text, and the
  // first half of a valid certificate. The half is cut through a string_view, so no copy is made.
  EXPECT_FALSE(ParseGrivnCertificate(certs, "", info));
  EXPECT_FALSE(ParseGrivnCertificate(certs, "\x30\x82\x01\x00 not a certificate", info));
  const std::string der = CertificateWith("email:ann@example.org");
  EXPECT_FALSE(ParseGrivnCertificate(certs, std::string_view(der).substr(0, der.size() / 2), info)) << "truncated";
}

// The native host is a real child process: a link to the fake host program
// in a temporary folder that the registry value points into.
class GrivnExchange : public ::testing::Test {
 protected:
  // The symlink makes the fake host run as a real process under the expected program name. The
  // registry value points at a library file in the same folder, and the service is expected to
  // find the program beside it. The empty Files entry only marks that program as existing;
  // clearing Content makes NativeHostPath fail.
  void SetUp() override {
    Host = Dir.File("grivn_native_host");
    ASSERT_EQ(::symlink(ARCAVEL_FAKE_NATIVE_HOST_PATH, Host.c_str()), 0);
    Fakes.Registry.SetString(TRegRoot::HKLM, kGrivnRegistryKey, u"api", Utf8ToUtf16(Dir.File("grivn_api.dll")));
    Fakes.Files.Content[Utf8ToUtf16(Host)] = "";
  }
  // The reply and its delivery mode go into two files in the same folder as the host program. Each
  // call overwrites both, so a later case fully replaces the earlier one.
  void Answer(const std::string& json, const std::string& mode = "whole") {
    test::WriteFileText(Dir.File("reply"), json);
    test::WriteFileText(Dir.File("mode"), mode);
  }
  // For example, status 3 gives {"cert":"<base64 of der>","status":3}. The secure string is copied
  // into a std::string only to be concatenated.
  std::string CertJson(int status, const std::string& der) {
    const TSecureString cert = Base64Encode(der);
    return "{\"cert\":\"" + std::string(cert.data(), cert.size()) + "\",\"status\":" + std::to_string(status) + "}";
  }

  // Members are built in declaration order. Service comes last because it keeps references to the
  // fake registry, files, certificates and Process, which must already exist.
  test::TTempDir Dir;
  std::string Host;
  test::TFakePlatform Fakes;
  TPosixProcess Process;
  TGrivnService Service{Fakes.Registry, Fakes.Files, Process, Fakes.Certificates};
};

TEST_F(GrivnExchange, FindsTheProgramBesideTheRegisteredPath) {
  std::u16string program;
  // On success the path is the symlink itself: the registry value's folder joined with the program
  // name.
  ASSERT_TRUE(Service.NativeHostPath(program));
  EXPECT_EQ(program, Utf8ToUtf16(Host));

  Fakes.Files.Content.clear();
  EXPECT_FALSE(Service.NativeHostPath(program)) << "no program file";
  test::TFakeRegistry empty;
  // A registry with no value makes the lookup fail even though the program file is still listed.
  TGrivnService none(empty, Fakes.Files, Process, Fakes.Certificates);
  EXPECT_FALSE(none.NativeHostPath(program)) << "no registry value";
}

TEST_F(GrivnExchange, AuthenticatedTokenGivesItsCertificateAndFacts) {
  const std::string der = CertificateWith("email:ann@example.org,otherName:2.5.4.3;UTF8:Ann");
  // The same answer is delivered once in one piece and once split. Both must yield the identical
  // certificate bytes and the facts parsed from them.
  for (const char* mode : {"whole", "split"}) {
    Answer(CertJson(3, der), mode);
    TSecureBytes cert;
    TGrivnCertInfo info;
    // The status is seeded with a different value so that the check below shows the call overwrote
    // it with gvAuthenticated for status 3.
    TGrivnStatus status = gvDisconnected;
    ASSERT_TRUE(Service.RequestGrivnCertificate(&cert, info, status, false)) << mode;
    EXPECT_EQ(status, gvAuthenticated);
    EXPECT_EQ(std::string(cert.data(), cert.size()), der) << mode;
    EXPECT_EQ(info.Mail, "ann@example.org");
    EXPECT_EQ(info.Cn, "Ann");
  }
}

TEST_F(GrivnExchange, StatusDecidesForTheSignInButNotForTheDialog) {
  const std::string der = CertificateWith("email:ann@example.org");
  struct TCase {
    std::string Json;
    bool AnyStatus;
    bool Result;
    TGrivnStatus Status;
  };
  // Status 2 sets gvAuthenticating but returns false unless any status is accepted. An empty cert
  // or a status of "three" leave gvDisconnected. The status given as the text "3" still counts as
  // authenticated.
  const TCase cases[] = {
      {CertJson(2, der), false, false, gvAuthenticating},
      {CertJson(2, der), true, true, gvAuthenticating},
      {"{\"cert\":\"\"}", true, true, gvDisconnected},
      {"{\"status\":\"3\"}", false, true, gvAuthenticated},
      {"{\"status\":\"three\"}", true, true, gvDisconnected},
  };
  for (const TCase& c : cases) {
    Answer(c.Json);
    TSecureBytes cert;
    TGrivnCertInfo info;
    // Mail is pre-filled so a false result can be shown to leave earlier facts in place.
    info.Mail = "previous@example.org";
    TGrivnStatus status = gvConnecting;
    EXPECT_EQ(Service.RequestGrivnCertificate(&cert, info, status, c.AnyStatus), c.Result) << c.Json;
    EXPECT_EQ(status, c.Status) << c.Json;
    if (!c.Result) {
      EXPECT_EQ(info.Mail, "previous@example.org") << "no certificate parsed: " << c.Json;
    }
  }
  // A certificate without alternative names clears what was shown before.
  Answer(CertJson(3, CertificateWith("")));
  TSecureBytes cert;
  TGrivnCertInfo info;
  info.Mail = "previous@example.org";
  info.HwTokenPresent = true;
  TGrivnStatus status;
  ASSERT_TRUE(Service.RequestGrivnCertificate(&cert, info, status, false));
  EXPECT_EQ(info.Mail, "");
  EXPECT_FALSE(info.HwTokenPresent);
  // Only the status wanted: no certificate is kept.
  EXPECT_TRUE(Service.RequestGrivnCertificate(nullptr, info, status, true));
}

TEST_F(GrivnExchange, RequestIsAFramedSessionId) {
  Answer("{\"status\":0}");
  // Twenty requests sample the session id, which must fall in 1111..9999 each time.
  for (int i = 0; i < 20; ++i) {
    TGrivnCertInfo info;
    TGrivnStatus status;
    ASSERT_TRUE(Service.RequestGrivnCertificate(nullptr, info, status, true));
    const std::string request = test::ReadFileText(Dir.File("request"));
    ASSERT_GE(request.size(), 4u);
    // The frame length is read little-endian from the first two bytes, and bytes 2 and 3 must be
    // zero, so the JSON has to stay under 65536 bytes. For example, a 20-byte JSON begins 0x14
    // 0x00 0x00 0x00.
    const std::size_t length = static_cast<unsigned char>(request[0]) | static_cast<unsigned char>(request[1]) << 8;
    EXPECT_EQ(request[2], 0);
    EXPECT_EQ(request[3], 0);
    const std::string json = request.substr(4);
    ASSERT_EQ(json.size(), length);
    ASSERT_EQ(json.rfind("{\"sessionId\":", 0), 0u) << json;
    // Offset 13 is the length of the prefix {"sessionId":, so stoi reads the number that follows
    // it.
    const int id = std::stoi(json.substr(13));
    EXPECT_GE(id, 1111);
    EXPECT_LE(id, 9999);
  }
}

// A host that never answers, streams without end or stops short must not
// hold the file manager: each ends in false, within the time given.
TEST_F(GrivnExchange, MisbehavingHostEndsInFalse) {
  // Each mode is given 1500 ms and must return false well within 10 seconds. The status seeded as
  // gvConnecting must come back unchanged.
  for (const char* mode : {"hang", "huge", "short"}) {
    Answer("{\"status\":3}", mode);
    TGrivnCertInfo info;
    TGrivnStatus status = gvConnecting;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Service.RequestGrivnCertificate(nullptr, info, status, true, 1500)) << mode;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << mode;
    EXPECT_EQ(status, gvConnecting) << "left as it was: " << mode;
  }
  // A program that leaves before reading: writing to it must not kill us.
  Answer("", "deaf");
  // A 1 MiB input written to a program that exits without reading must not end this process. The
  // run still counts as started and yields no output.
  const TProcessRun run = Process.Exchange(Utf8ToUtf16(Host), std::string(1 << 20, 'r'), 16, 5000,
                                           [](const std::string&) { return false; });
  EXPECT_TRUE(run.Started);
  EXPECT_EQ(run.Output, "");
  // A program that cannot be started.
  ::unlink(Host.c_str());
  test::WriteFileText(Host, "not a program");
  TGrivnCertInfo info;
  TGrivnStatus status;
  EXPECT_FALSE(Service.RequestGrivnCertificate(nullptr, info, status, true));
}

// Certificate sign-in end to end: the fake token program hands out a client
// certificate issued by the authority the local vault server trusts.
class GrivnSignIn : public GrivnExchange {
 protected:
  // The authority, its PEM file and the server are shared by all tests in the suite. They are
  // heap-allocated once and freed in reverse order: the server stops before the folder holding its
  // CA file is removed.
  static void SetUpTestSuite() {
    Authority = new TTestCert;
    MakeCertificate(*Authority, "Token Authority", "", nullptr, true);
    AuthorityDir = new test::TTempDir;
    test::WriteFileText(AuthorityDir->File("token-ca.pem"), Authority->Pem());
    Server = new test::TDevServer({"--token-ca", AuthorityDir->File("token-ca.pem")});
  }
  static void TearDownTestSuite() {
    delete Server;
    delete AuthorityDir;
    delete Authority;
  }
  // Each client signs in as "nocode" against the shared server. Its certificate callback asks the
  // token with a 1500 ms bound and does not accept every status, so only an authenticated token
  // yields a certificate.
  std::unique_ptr<TArvClient> Client() {
    auto client = std::make_unique<TArvClient>(Context, Utf8ToUtf16(Server->BaseUrl()), u"nocode", u"", u"",
                                               u"SYSTEM", arvlngEnglish);
    client->OnGetCertificate = [this](TSecureBytes& certificate) {
      TGrivnCertInfo info;
      TGrivnStatus status;
      return Service.RequestGrivnCertificate(&certificate, info, status, false, 1500);
    };
    return client;
  }
  // Issues a leaf signed by the trusted authority. It carries the name as an alternative name
  // together with the hwTokenPresent role, so parsing reports the token as present.
  std::string Issued(const std::string& cn) {
    TTestCert cert;
    MakeCertificate(cert, cn, "otherName:2.5.4.3;UTF8:" + cn + ",otherName:2.5.4.72;UTF8:hwTokenPresent", Authority);
    return cert.Der();
  }

  static inline TTestCert* Authority = nullptr;
  static inline test::TTempDir* AuthorityDir = nullptr;
  static inline test::TDevServer* Server = nullptr;
  TArvClientContext Context{Fakes.Ports};
};

TEST_F(GrivnSignIn, TrustedTokenCertificateSignsIn) {
  ASSERT_TRUE(Server->Running());
  Answer(CertJson(3, Issued("nocode")));
  TSecureBytes cert;
  TGrivnCertInfo info;
  TGrivnStatus status;
  ASSERT_TRUE(Service.RequestGrivnCertificate(&cert, info, status, false));
  EXPECT_TRUE(info.HwTokenPresent);
  auto client = Client();
  // The certificate obtained from the token signs in directly. GetUserConfiguration then confirms
  // that the session actually works.
  ASSERT_TRUE(client->Connect(&cert, true)) << Utf16ToUtf8(client->GetErrorMsg());
  EXPECT_TRUE(client->ConnectedByCertificate());
  ASSERT_TRUE(client->GetUserConfiguration()) << Utf16ToUtf8(client->GetErrorMsg());

  // Not issued by the trusted authority, or naming nobody: refused.
  for (const std::string& der : {CertificateWith("email:nocode@example.org"), Issued("nobody")}) {
    auto other = Client();
    const TSecureBytes bytes(der.data(), der.size());
    EXPECT_FALSE(other->Connect(&bytes, true));
    EXPECT_EQ(other->ErrorKey(), u"login.failed");
    EXPECT_FALSE(other->ConnectedByCertificate());
  }
}

// A lost session is recovered with the token first; when the token is not
// signed in, missing or hangs, the password prompt follows within the bound.
TEST_F(GrivnSignIn, RecoveryTriesTheTokenThenFallsBackToThePassword) {
  struct TCase {
    std::string Mode;
    int Status;
    bool ByCertificate;
  };
  // An authenticated token signs in by certificate without asking for a password. Status 2, a
  // hanging host and a missing program each fall back to exactly one password prompt.
  const TCase cases[] = {{"whole", 3, true}, {"whole", 2, false}, {"hang", 3, false}, {"missing", 3, false}};
  for (const TCase& c : cases) {
    // The "missing" case is listed last, and clearing the file list is what makes the program
    // lookup fail. Because it comes last, the earlier cases are not affected.
    if (c.Mode == "missing") Fakes.Files.Content.clear();
    Answer(CertJson(c.Status, Issued("nocode")), c.Mode);
    auto client = Client();
    int asked = 0;
    // The prompt counts how often it is shown and supplies the password, so the fallback can
    // complete the sign-in.
    client->OnUserLogin = [&](const auto&, const auto&, const auto&, TSecureText& password) {
      ++asked;
      password = u"plain";
      return true;
    };
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(client->GetUserConfiguration()) << c.Mode << ' ' << Utf16ToUtf8(client->GetErrorMsg());
    // Even the hanging host must not push recovery past 10 seconds, because the token request is
    // bounded at 1500 ms.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.Mode;
    EXPECT_EQ(client->ConnectedByCertificate(), c.ByCertificate) << c.Mode << ' ' << c.Status;
    EXPECT_EQ(asked, c.ByCertificate ? 0 : 1) << c.Mode << ' ' << c.Status;
  }
}

}  // namespace
}  // namespace arcavel

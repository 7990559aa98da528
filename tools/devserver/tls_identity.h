// The server's TLS identity: a key and a self-signed certificate for
// localhost, 127.0.0.1 and ::1, made at start or kept in a file from one
// start to the next.
#pragma once

#include <string>

#include "platform/openssl/openssl_handles.h"

namespace devserver {

class TTlsIdentity {
 public:
  TTlsIdentity();
  ~TTlsIdentity();
  TTlsIdentity(const TTlsIdentity&) = delete;
  TTlsIdentity& operator=(const TTlsIdentity&) = delete;

  // False with the reason when OpenSSL refused a step.
  bool Create(std::string& error);
  // Reads the key and certificate from keyFile (PEM, both in one file);
  // when the file does not exist yet, creates them and writes it (0600).
  bool LoadOrCreate(const std::string& keyFile, std::string& error);
  SSL_CTX* Context() const { return FContext.get(); }
  // The certificate in PEM form (for clients that want to trust it).
  std::string CertificatePem() const;

 private:
  bool MakeContext(std::string& error);

  arcavel::TEvpPkeyPtr FKey;
  arcavel::TX509Ptr FCert;
  arcavel::TSslCtxPtr FContext;
};

}  // namespace devserver

// What the clients of one process share: the platform's ports they talk
// through, the server's message table, and the TLS library's state. The
// composition root (the plugin library, arv, a test) owns one for as long as
// any client lives.
#pragma once

#include "client/errors.h"
#include "client/tls_library.h"
#include "platform/platform.h"

namespace arcavel {

class TArvClientContext {
 public:
  explicit TArvClientContext(TPlatform& platform)
      : FPlatform(platform), FTls(platform.TlsLibrary, platform.Files.PathStyle()) {}
  TArvClientContext(const TArvClientContext&) = delete;
  TArvClientContext& operator=(const TArvClientContext&) = delete;

  TPlatform& Platform() const { return FPlatform; }
  IHttpTransportFactory& Transports() const { return FPlatform.Http; }
  TMessageTable& Messages() { return FMessages; }
  TArvTlsLoader& Tls() { return FTls; }

 private:
  TPlatform& FPlatform;
  TMessageTable FMessages;
  TArvTlsLoader FTls;
};

}  // namespace arcavel

// The HTTP transport over libcurl (OpenSSL backend): one easy handle per
// transport, so a client keeps its connection alive between requests.
#pragma once

#include "platform/ports/http_transport.h"

namespace arcavel {

class TCurlTransportFactory final : public IHttpTransportFactory {
 public:
  std::unique_ptr<IHttpTransport> CreateTransport() override;
  // Whether libcurl runs on the allocator that zeroes its copies (false when
  // something else in the process initialised libcurl first).
  static bool CopiesAreWiped();
  // Where libcurl and OpenSSL are linked into an unloadable library (the
  // Windows DLL): releases OpenSSL's process-wide state before the library
  // goes, since nothing may call into it at process exit. Neither can be
  // used again afterwards. Elsewhere it does nothing: the system's shared
  // libraries belong to the whole process.
  static void ReleaseLinkedLibraries();
};

}  // namespace arcavel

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
};

}  // namespace arcavel

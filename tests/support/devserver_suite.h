// A test suite sharing one local vault server: started once for the suite,
// its faults and request log cleared before every test; every test has its
// own client context (so its own message table).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/client_context.h"
#include "common/text.h"
#include "support/devserver_fixture.h"
#include "support/fake_platform.h"

namespace arcavel::test {

class TDevServerSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Server = new TDevServer(); }
  static void TearDownTestSuite() {
    delete Server;
    Server = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(Server->Running());
    Server->ClearFaults();
    Server->ClearRequests();
  }
  std::u16string Url(const std::string& path) const { return Utf8ToUtf16(Server->BaseUrl() + path); }
  std::vector<TLoggedRequest> RequestsTo(const std::string& target) {
    std::vector<TLoggedRequest> out;
    for (auto& r : Server->Requests())
      if (r.Target == target) out.push_back(r);
    return out;
  }

  static inline TDevServer* Server = nullptr;
  TFakePlatform Fakes;
  TArvClientContext Context{Fakes.Ports};
  IHttpTransportFactory& Transports = Context.Transports();
};

}  // namespace arcavel::test

// Base64 of record content.
#include "common/base64.h"

#include <gtest/gtest.h>

namespace arcavel {
namespace {

TEST(Base64, KnownVectorsBothWays) {
  struct Case {
    const char* Plain;
    const char* Encoded;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
               {"foobar", "Zm9vYmFy"}};
  // Each vector is checked in both directions. Base64Decode returns something that dereferences to
  // the decoded text.
  for (const auto& c : cases) {
    EXPECT_EQ(std::string(Base64Encode(c.Plain)), c.Encoded);
    EXPECT_EQ(std::string(*Base64Decode(c.Encoded)), c.Plain);
  }
  std::string all;
  // All 256 byte values, zero and the high bytes included, must survive a round trip.
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  const TSecureString enc = Base64Encode(all);
  EXPECT_EQ(std::string_view(*Base64Decode(enc)), all);
}

TEST(Base64, LineBreaksAreSkippedAndJunkIsRefused) {
  EXPECT_EQ(std::string(*Base64Decode("Zm9v\r\nYmFy\n")), "foobar");
  // Only CR and LF are skipped. Any of these makes Base64Decode return an empty result: another
  // character outside the alphabet, a length that is not a multiple of four, data after "=", or
  // too many "=".
  for (const char* bad : {"Zm9v!", "Zm9vY", "Zg=a", "Zg===", "Z===", "Zm9v*Ym"}) EXPECT_FALSE(Base64Decode(bad)) << bad;
}

}  // namespace
}  // namespace arcavel

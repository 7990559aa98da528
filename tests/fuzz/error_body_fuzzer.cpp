// Fuzz target: arbitrary bytes as the body of a server's error answer, read
// as the client reads every answer that is not a success (an exception
// inside becomes the client's error 999, as in every client operation), with
// the server's message table loaded; and as the message table itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/errors.h"
#include "common/secure.h"
#include "fuzz/fuzz_check.h"

using namespace arcavel;
using arcavel::fuzz::Check;

namespace {

constexpr const char kTable[] =
    R"({"login.failed":"Wrong name or password","AccessCodeValidator.invalid.password":"Invalid access code",)"
    R"("err.size":"File {0} is larger than {1} bytes","err.record":"Record {0} in {1}: {2}",)"
    R"("err.link":"See {0} <a href=\"https://help\">help</a>"})";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const TSecureBytes body(bytes.data(), bytes.size());
  TMessageTable table;
  Check(table.LoadFromJson(kTable));
  for (std::int32_t status : {400, 401, 403, 409, 500, 599}) {
    for (TArvLanguage language : {arvlngEnglish, arvlngCzech}) {
      TArvErrorState state;
      state.SetMessageTable(&table);
      state.SetLanguage(language);
      bool parsed = false;
      const bool ran = state.Guarded([&] {
        parsed = state.ParseErrorResponse(status, body);
        return true;
      });
      if (ran && parsed) Check(state.ErrorCode() == status);
      if (!ran) Check(state.ErrorCode() == kErrorException);
      state.GetErrorMsg();
    }
  }
  // The same bytes as the message table, asked for keys it may hold.
  TMessageTable own;
  if (own.LoadFromJson(bytes)) {
    std::u16string text;
    const std::vector<std::u16string> params{u"a", u"{1}", u"{0}"};
    for (const char16_t* key : {u"login.failed", u"err.size", u"", u"m"}) own.Translate(key, params, text);
  }
  return 0;
}

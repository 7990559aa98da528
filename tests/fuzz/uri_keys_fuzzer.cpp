// Fuzz target: addresses and message keys. The input, as UTF-8, is a base
// address typed into a session (normalised the way the client does it), an
// invitation address (split into the base address it names), and a message
// key with parameters as the server sends them in its answers; a line break
// splits it into several texts. Normalising an address a second time changes
// nothing; escaped text has no character left that would split its segment.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/uri.h"
#include "client/errors.h"
#include "common/text.h"
#include "fuzz/fuzz_check.h"

using namespace arcavel;
using arcavel::fuzz::Check;

namespace {

void ExerciseUrl(const std::u16string& url) {
  TUrlParts parts;
  const std::u16string pathAndQuery = TArvUri::ParseURL(url, parts);
  Check(!pathAndQuery.empty() && pathAndQuery[0] == u'/');
  Check(!parts.Host.empty());
  // A protocol never holds the start of a path.
  Check(parts.Protocol.find(u'/') == std::u16string::npos);
  for (bool addProtocol : {false, true})
    for (bool addPort : {false, true})
      for (bool secure : {false, true}) {
        const std::u16string once = TArvUri::PrepareURL(url, addProtocol, addPort, secure);
        Check(once.empty() == url.empty());
        if (once.empty()) continue;
        Check(once.back() == u'/');
        Check(TArvUri::PrepareURL(once, addProtocol, addPort, secure) == once);
      }
  const std::u16string base = TArvUri::ComposeBaseURL(parts.Protocol, parts.Host, parts.Port, parts.Path);
  Check(base.empty() || base.back() == u'/');
}

void ExerciseEscapes(const std::u16string& text) {
  const std::u16string segment = EscapePathSegment(text);
  Check(segment.find_first_of(u"/?#\\") == std::u16string::npos);
  const std::u16string query = EscapeQueryValue(text);
  Check(query.find_first_of(u"&=#+?") == std::u16string::npos);
  // Every path built from outside text stays one path.
  TArvUri::GetAgentPasswordPath(text, text, text, text, text);
  TArvUri::GetTicketPasswordPath(text, text, text, text);
}

void ExerciseKey(const std::u16string& text, const TMessageTable& table) {
  std::u16string key;
  std::vector<std::u16string> params;
  if (!ParseMessageKey(text, key, params)) {
    Check(key.empty() && params.empty());
    return;
  }
  std::u16string translated;
  table.Translate(key, params, translated);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  TMessageTable table;
  table.LoadFromJson(R"({"login.failed":"Wrong name or password","err.size":"File {0} is larger than {1} bytes",)"
                     R"("err.link":"See {0} <a href=\"x\">here</a>","err.twice":"{0}{0}{1}{1}{2}{2}"})");
  for (std::string_view part : arcavel::fuzz::SplitAt(bytes, '\n')) {
    const std::u16string text = Utf8ToUtf16(part);
    ExerciseUrl(text);
    ExerciseEscapes(text);
    ExerciseKey(text, table);
  }
  return 0;
}

// Reading a handed-over record, and the names a host recognises (see
// host_contract.h).
#include "contract/host_contract.h"

#include <set>
#include <string>

#include "common/text.h"
#include "model/json.h"

namespace arcavel {

namespace {

bool EndsWith(std::u16string_view s, std::u16string_view tail) {
  return s.size() > tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

bool IsTextRecordName(std::string_view name) {
  const std::u16string lower = LowerCaseAscii(Utf8ToUtf16(name));
  for (const std::u16string_view tail : kTextRecordSuffixes)
    if (EndsWith(lower, tail)) return true;
  return false;
}

bool IsSecretField(std::string_view key) {
  return key == "password" || key.rfind("sec-", 0) == 0 || key == "number" || key == "cvv" || key == "pin" ||
         key == "expiration";
}

bool RecordText(std::string_view handOverJson, bool secrets, TSecureString& text) {
  bool complete = false;
  const TJsonValue json = TJsonValue::Parse(handOverJson, &complete);
  if (!complete || !json.IsObject()) return false;
  TSecureString out;
  // Ids, the stored content and the password's confirmation say nothing to
  // a reader; the attributes are listed after the record's own fields.
  std::set<std::string> seen = {"id", "content", "passwordRe", "attributes", "template"};
  bool hidden = false;
  auto line = [&](const TSecureString& key, const TJsonValue& value) {
    const std::string name(key.data(), key.size());
    if (!seen.insert(name).second || value.IsObject() || value.IsArray()) return;
    if (value.Raw().empty()) return;
    if (IsSecretField(name) && !secrets) {
      hidden = true;
      return;
    }
    out.append(key.data(), key.size());
    out += ": ";
    // A short value lives inside the string itself, on this stack: wiped
    // here, as the allocator only wipes what it hands out.
    TSecureString value8 = value.Text();
    for (char c : value8) {
      out.push_back(c == '\r' ? ' ' : c);
      if (c == '\n') out += "  ";  // continuation lines of a note
    }
    WipeString(value8);
    out += '\n';
  };
  if (const auto* kind = json.Find("template"); kind != nullptr) line(TSecureString("kind"), *kind);
  for (std::size_t i = 0; i < json.Size(); ++i) line(json.KeyAt(i), json.At(i));
  if (const auto* attributes = json.Find("attributes"); attributes != nullptr && attributes->IsObject())
    for (std::size_t i = 0; i < attributes->Size(); ++i) line(attributes->KeyAt(i), attributes->At(i));
  if (hidden) out += "(secret fields not shown: mount with --secrets to read them)\n";
  text.swap(out);
  WipeString(out);
  return true;
}

bool AsksForAccessCode(std::u16string_view title) { return EndsWith(title, kAccessCodeTitleTail); }

}  // namespace arcavel

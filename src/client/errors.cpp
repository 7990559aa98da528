// Error model and status texts (see errors.h).
#include "client/errors.h"

#include <map>
#include <mutex>
#include <stdexcept>

#include "client/rest_send.h"
#include "common/integer_list.h"
#include "common/text.h"
#include "model/json.h"

namespace arcavel {
namespace {

// One row of the status table: the numeric status code and its text in each of the two supported
// languages.
struct TStatusEntry {
  std::int32_t Code;
  const char16_t* English;
  const char16_t* Czech;
};

// StatusText looks rows up by code through StatusIndex, so row order does not matter, but each
// code should appear once.
const TStatusEntry kStatusTexts[] = {
    {100, u"Continued", u"Pokračování"},
    {101, u"Switching protocols", u"Změna protokolu"},
    {102, u"Processing", u"Není odpověď"},
    {104, u"Reset by peer", u"Reset spojení"},
    {200, u"OK", u"OK"},
    {201, u"New object", u"Nový objekt"},
    {202, u"Accepted", u"Nedokončeno"},
    {203, u"Other source", u"Jiný zdroj"},
    {204, u"No contrent", u"Žádná data"},
    {205, u"Reset content", u"Reset dat"},
    {206, u"Partial content", u"Částečný obsah"},
    {207, u"More codes", u"Více kódů"},
    {300, u"More choises", u"Více možností"},
    {301, u"Moved", u"Přesunuto"},
    {302, u"Temporarily moved", u"Dočasně přesunuto"},
    {303, u"Use other request", u"Použijte jiný požadavek"},
    {304, u"Not modified", u"Nezměněno"},
    {305, u"Use proxy", u"Použijte proxy"},
    {307, u"Temporary redirected", u"Dočasně mimo"},
    {400, u"Bad request", u"Nesprávný požadavek"},
    {401, u"Unauthorized", u"Neznámé jméno nebo nesprávné heslo"},
    {402, u"Payment required", u"Požadována platba"},
    {403, u"Forbidden", u"Odmítnuto"},
    {404, u"Not found", u"Nenalezeno"},
    {405, u"Not allowed", u"Nepodporováno"},
    {406, u"Not acceptable", u"Neakceptováno"},
    {407, u"Unauthoriuzed proxy", u"Proxy neautorizoval"},
    {408, u"Timeout", u"Vypršel čas"},
    {409, u"Conflict", u"Konflikt"},
    {410, u"Gone", u"Nedostupné"},
    {411, u"Length required", u"Nedefinovaná délka"},
    {412, u"Failed", u"Chybné přednastavení"},
    {413, u"Too large", u"Příliš velký požadavek"},
    {414, u"Too large URI", u"Příliš dlouhé URI"},
    {415, u"Unsupported media type", u"Nepodoporované médium"},
    {416, u"Not satisfiable", u"Nevyhovující rozsah"},
    {417, u"Expectation failed", u"Selhalo očekávání"},
    {422, u"Unprocessable", u"Nezpracovatelné"},
    {423, u"Locked", u"Uzamčeno"},
    {424, u"Failed dependency", u"Neúspěch"},
    {500, u"Server error", u"Chyba serveru"},
    {501, u"Not implemented", u"Neimplementováno"},
    {502, u"Bad gateway", u"Chyba proxy"},
    {503, u"Service unavailable", u"Nedostupná služba"},
    {504, u"Gateway timeout", u"Vypršel čas proxy"},
    {505, u"Version not supported", u"Nepodporovaný protokol"},
    {506, u"Variant also varies", u"Jiná configurace"},
    {507, u"Insufficient storage", u"Nedostatek místa"},
    {510, u"Not extended", u"Chybí rozšíření"},
};
// Keeps the row count fixed, so adding or removing a row must also change this number.
static_assert(std::size(kStatusTexts) == 49);

// Code -> position in kStatusTexts, built once.
const TIntegerList& StatusIndex() {
  // The index is built once, on the first call; the language makes the initialisation of a
  // function-local static run only once even when several threads call at the same time.
  static const TIntegerList* index = [] {
    auto* list = new TIntegerList();
    for (std::size_t i = 0; i < std::size(kStatusTexts); ++i)
      list->AddDWord(kStatusTexts[i].Code, static_cast<std::uint32_t>(i));
    return list;
  }();
  return *index;
}

// Both overloads read the bytes as UTF-8; the unnamed bool only selects the TSecureString
// overload.
std::u16string Utf16(const TSecureBytes& bytes) { return Utf8ToUtf16(std::string_view(bytes.data(), bytes.size())); }
std::u16string Utf16(const TSecureString& s, bool) { return Utf8ToUtf16(std::string_view(s.data(), s.size())); }

}  // namespace

// For example, code 404 in English gives "404 Not found " with a trailing space; code 418 is not
// in the table, so the text is emptied and false is returned.
bool StatusText(std::int32_t code, std::u16string& text, TArvLanguage language) {
  std::int32_t index = -1;
  if (!StatusIndex().Find(code, index)) {
    text.clear();
    return false;
  }
  const TStatusEntry& e = kStatusTexts[StatusIndex().GetDWord(index)];
  // Any language other than Czech falls back to the English column.
  text = IntToStr(code) + u" " + (language == arvlngCzech ? e.Czech : e.English) + u" ";
  return true;
}

// Traced: "m:err.x[1, \"q\"]" gives key "err.x" and params ["1", "q"]. Text without the "m:"
// prefix returns false with key and params emptied, and a key without "[" has no params.
bool ParseMessageKey(std::u16string_view text, std::u16string& key, std::vector<std::u16string>& params) {
  key.clear();
  params.clear();
  // The outputs are cleared first, so a failed call never leaves data from an earlier call.
  if (!StartsText(u"m:", text)) return false;
  const std::u16string_view afterPrefix = text.substr(2);
  const auto bracket = afterPrefix.find(u'[');
  if (bracket == std::u16string_view::npos) {
    key = Trim(afterPrefix);
    return true;
  }
  key = Trim(afterPrefix.substr(0, bracket));
  std::u16string rest = Trim(afterPrefix.substr(bracket + 1));
  // Only one closing bracket is dropped, and only when it is the last character after trimming.
  if (!rest.empty() && rest.back() == u']') rest.pop_back();
  // The list is walked by position: each parameter is copied once (copying
  // the rest of the list for every parameter made a long list quadratic).
  std::size_t start = 0;
  // The right edge shrinks as the trailing blanks of the remaining list are trimmed.
  std::size_t end = rest.size();
  while (start < end) {
    std::size_t comma = std::u16string::npos;
    // The search starts one past the parameter's first character, and a comma preceded by a
    // backslash does not split.
    for (std::size_t i = start + 1; i < end; ++i)
      if (rest[i] == u',' && rest[i - 1] != u'\\') {
        comma = i;
        break;
      }
    std::u16string param = rest.substr(start, (comma == std::u16string::npos ? end : comma) - start);
    // Replaces non-overlapping matches from left to right into a fresh string, so an inserted
    // replacement is never scanned again.
    auto replaceAll = [](std::u16string& s, std::u16string_view from, std::u16string_view to) {
      std::u16string out;
      for (std::size_t i = 0; i < s.size();) {
        if (s.compare(i, from.size(), from) == 0) {
          out += to;
          i += from.size();
        } else {
          out.push_back(s[i++]);
        }
      }
      s = out;
    };
    // The escapes are undone in this order: a doubled backslash, an escaped quotation mark, then
    // an escaped comma.
    replaceAll(param, u"\\\\", u"\\");
    replaceAll(param, u"\\\"", u"\"");
    replaceAll(param, u"\\,", u",");
    // A parameter wrapped in quotation marks loses them, and doubled quotation marks inside it
    // become single ones.
    if (param.size() >= 2 && param.front() == u'"' && param.back() == u'"') {
      param = param.substr(1, param.size() - 2);
      replaceAll(param, u"\"\"", u"\"");
    }
    params.push_back(param);
    // The last parameter ends the loop; a comma after it would have started another round.
    if (comma == std::u16string::npos) break;
    // What follows a comma is trimmed at both ends.
    start = comma + 1;
    while (start < end && rest[start] <= u' ') ++start;
    while (end > start && rest[end - 1] <= u' ') --end;
  }
  return true;
}

// A table that was loaded from an empty JSON object still counts as not loaded, so LoadMessages
// fetches it again.
bool TMessageTable::Loaded() const {
  std::lock_guard<std::mutex> guard(FMutex);
  return !FMessages.empty();
}

void TMessageTable::Clear() {
  std::lock_guard<std::mutex> guard(FMutex);
  FMessages.clear();
  FIndex.clear();
}

bool TMessageTable::LoadFromJson(std::string_view body) {
  // The body is parsed before the lock is taken, so parsing does not hold up readers.
  const TJsonValue json = TJsonValue::Parse(body);
  std::lock_guard<std::mutex> guard(FMutex);
  FMessages.clear();
  FIndex.clear();
  // The old contents are already gone here, so a body that is not an object leaves an empty table.
  if (!json.IsObject()) return false;
  for (std::size_t i = 0; i < json.Size(); ++i) {
    TArvErrorRec rec{Utf16(json.KeyAt(i), true), Utf16(json.At(i).Text(), true)};
    // A repeated key, compared ignoring case, gets its index entry overwritten, so Find returns
    // the last one; the earlier record stays in FMessages without an index entry.
    FIndex[UpperCase(rec.Key)] = FMessages.size();
    FMessages.push_back(std::move(rec));
  }
  return true;
}

bool TMessageTable::Find(std::u16string_view key, TArvErrorRec& record) const {
  std::lock_guard<std::mutex> guard(FMutex);
  const auto it = FIndex.find(UpperCase(key));
  // The position is checked against the vector before use.
  if (it == FIndex.end() || it->second >= FMessages.size()) return false;
  // The record is copied out under the lock, so a later Clear or reload cannot change what the
  // caller holds.
  record = FMessages[it->second];
  return true;
}

bool TMessageTable::Translate(std::u16string_view key, const std::vector<std::u16string>& params,
                              std::u16string& text) const {
  TArvErrorRec record;
  if (!Find(key, record)) {
    text = key;
    return false;
  }
  std::u16string msg = record.Msg;
  // Everything from the first "<a href" on is cut off before placeholders are filled.
  if (const auto link = msg.find(u"<a href"); link != std::u16string::npos) msg.resize(link);
  // One pass over the message: a parameter's own text is never searched
  // for placeholders (substituting placeholder by placeholder let each
  // parameter bring in the next ones, doubling the text per parameter).
  std::u16string out;
  for (std::size_t p = 0; p < msg.size();) {
    if (msg[p] == u'{') {
      std::size_t q = p + 1;
      std::size_t index = 0;
      // At most ten characters are read here, which is enough to reject an index of more than nine
      // digits.
      while (q < msg.size() && q - p <= 10 && msg[q] >= u'0' && msg[q] <= u'9')
        index = index * 10 + static_cast<std::size_t>(msg[q++] - u'0');
      const std::size_t digits = q - p - 1;
      // "{" + the index as IntToStr writes it + "}".
      if (digits > 0 && digits <= 9 && q < msg.size() && msg[q] == u'}' && (digits == 1 || msg[p + 1] != u'0') &&
          index < params.size()) {
        out += params[index];
        p = q + 1;
        continue;
      }
    }
    out.push_back(msg[p++]);
  }
  msg = std::move(out);
  text = msg;
  return true;
}

// Both 0 (after ClearError) and HTTP 200 count as success.
bool IsSuccessCode(std::int32_t code) { return code == 0 || code == 200; }

// Every call empties the subject.
void TArvErrorState::SetError(std::int32_t code, std::u16string_view message, std::u16string_view key) {
  FErrorMsg = message;
  FErrorSubj.clear();
  FErrorCode = code;
  FErrorKey = key;
}

void TArvErrorState::ClearError(bool includeErrorKey, TRESTsend* http) {
  FResponseSize = 0;
  // The key is copied first because the view passed to SetError would otherwise point into the
  // field that SetError overwrites.
  const std::u16string key = FErrorKey;
  SetError(0, u"", includeErrorKey ? std::u16string() : key);
  if (http != nullptr) http->RestoreTraffic();
}

std::u16string TArvErrorState::GetErrorMsg() const {
  // The subject is added in parentheses only when both parts are present.
  if (!FErrorMsg.empty() && !FErrorSubj.empty()) return FErrorMsg + u" (" + FErrorSubj + u")";
  return FErrorMsg;
}

bool TArvErrorState::CheckResponse(bool transportOk, const TRESTsend& http, const TSecureBytes& response) {
  if (!transportOk) {
    // A transport failure takes the transport's own error number and description; no HTTP status
    // is consulted.
    SetError(http.LastError(), Utf8ToUtf16(http.LastErrorDesc()), u"");
    return false;
  }
  const std::int32_t status = http.ResultCode();
  // On status 200 the error fields are left as they are.
  if (status == 200) return true;
  if (ParseErrorResponse(status, response)) {
    // Only these two keys make OnAccessCodeRejected run, so that subclasses can drop the stored
    // code.
    if (FErrorKey == kKeyAccessCodeInvalid || FErrorKey == kKeyAccessCodeBanned) OnAccessCodeRejected();
    return false;
  }
  std::u16string text;
  if (StatusText(status, text, FLanguage)) SetError(status, text, u"");
  else SetError(status, Utf8ToUtf16(http.ResultString()), u"");
  return false;
}

// FErrorKey is cleared and FErrorCode set before the body is recognised, so a false return still
// leaves the status in place.
bool TArvErrorState::ParseErrorResponse(std::int32_t status, const TSecureBytes& response) {
  const std::u16string text = Utf16(response);
  FErrorKey.clear();
  FErrorCode = status;
  // A plain-text answer "err,<text>" keeps only the text after the four-character prefix.
  if (StartsText(u"err,", text)) {
    FErrorMsg = text.substr(4);
    FErrorSubj.clear();
    return true;
  }
  const TJsonValue json = TJsonValue::Parse(std::string_view(response.data(), response.size()));
  const TJsonValue* msg = json.Find("msg");
  if (msg == nullptr || !msg->IsArray()) return false;
  // A "msg" array with no elements throws; Guarded turns such an exception into error 999.
  if (msg->Size() == 0) throw std::runtime_error("The server's error list is empty");
  // This is the raw fallback: the status, a space, and the whole body.
  const std::u16string statusAndBody = IntToStr(status) + u" " + text;
  const TJsonValue& first = msg->At(0);
  if (!first.IsObject()) {
    FErrorMsg = statusAndBody;
    return true;
  }
  auto member = [&](const char* name) {
    const TJsonValue* v = first.Find(name);
    return v != nullptr ? Utf16(v->Text(), true) : std::u16string();
  };
  const std::u16string severity = member("severity");
  const std::u16string message = member("message");
  const std::u16string translationKey = member("translationKey");
  // The record id is reset for every error body that reaches this point, and it stays 0 when the
  // member is not a number or does not parse.
  FRecordId = 0;
  if (const TJsonValue* id = first.Find("recordId"); id != nullptr && id->Kind() == TJsonKind::Number)
    FRecordId = StrToInt32(Utf16(id->Text(), true)).value_or(0);
  // Any severity other than ERROR (compared ignoring case) keeps the raw fallback text.
  if (!SameText(severity, u"ERROR")) {
    FErrorMsg = statusAndBody;
    return true;
  }
  std::u16string statusText;
  const bool known = StatusText(status, statusText, FLanguage);
  auto describe = [&](const std::u16string& what) {
    // With a table entry, 404 and key "err.x" give "404 Not found  (err.x)", with two spaces,
    // because the status text ends in one.
    return known ? statusText + u" (" + what + u")" : IntToStr(status) + u" " + what;
  };
  std::u16string key;
  std::vector<std::u16string> params;
  // "message" is tried before "translationKey"; each attempt clears key and params, so the second
  // starts clean.
  if (ParseMessageKey(message, key, params) || ParseMessageKey(translationKey, key, params)) {
    FErrorKey = key;
    std::u16string translated;
    // An untranslatable key still becomes FErrorKey, so CheckResponse can react to it.
    FErrorMsg = TranslateKey(key, params, translated) ? translated : describe(key);
  } else {
    FErrorMsg = describe(message);
  }
  return true;
}

void TArvErrorState::LoadMessages(TRESTsend& http, std::u16string_view baseUrl, bool reload) {
  // Without a shared table nothing is fetched.
  if (FMessages == nullptr) return;
  if (reload) FMessages->Clear();
  // A table that is already filled is kept unless a reload was requested.
  if (FMessages->Loaded()) return;
  TSecureBytes body;
  // The table is replaced whenever the transport succeeds; LoadFromJson leaves it empty if the
  // body is not a JSON object.
  if (http.Get(std::u16string(baseUrl) + TArvUri::GetMessagesPath(FLanguage), &body, true))
    FMessages->LoadFromJson(std::string_view(body.data(), body.size()));
}

bool TArvErrorState::TranslateKey(std::u16string_view key, const std::vector<std::u16string>& params,
                                  std::u16string& text) const {
  // Without a table the key itself becomes the text.
  if (FMessages == nullptr) {
    text = key;
    return false;
  }
  return FMessages->Translate(key, params, text);
}

bool TArvErrorState::Guarded(const std::function<bool()>& operation) {
  try {
    return operation();
  } catch (const std::exception& e) {
    // Only the exception's text is kept; its type is lost.
    SetError(kErrorException, Utf8ToUtf16(e.what()), u"");
  } catch (...) {
    // Exceptions not derived from std::exception are caught too.
    SetError(kErrorException, u"Unknown error", u"");
  }
  return false;
}

}  // namespace arcavel

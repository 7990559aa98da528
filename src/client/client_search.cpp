// TArvClient: search, watch flags, agent configurations and passwords, the
// about page (see client.h).
#include <charconv>
#include <cstdio>

#include "client/client.h"
#include "client/json_members.h"
#include "common/dates.h"
#include "common/integer_list.h"
#include "common/text.h"
#include "model/json.h"
#include "model/object_factory.h"
#include "model/search_result.h"

namespace arcavel {
namespace {

using namespace client_json;

// dd/mm/yy
std::u16string PathDate(TDateTime date) {
  // An undecodable date gives "00/00/00". The year is reduced modulo 100 and zero-padded to two
  // digits, so day 5 and month 3 print as "05/03".
  const std::optional<TDateParts> parts = DecodeDateTime(date);
  if (!parts) return u"00/00/00";
  char text[16];
  std::snprintf(text, sizeof text, "%02d/%02d/%02d", static_cast<int>(parts->Day), static_cast<int>(parts->Month),
                static_cast<int>(parts->Year % 100));
  return Utf8ToUtf16(text);
}

}  // namespace

// An empty pattern returns true with an empty list and sends no request. The pattern is escaped as
// one path segment, and entries in "result" that are not objects are skipped.
bool TArvClient::Search(std::u16string_view pattern, TSearchResultList& list) {
  list.Clear();
  if (pattern.empty()) return true;
  return Guarded([&] {
    TRequestSpec spec;
    spec.Path = GetSearchPath(EscapePathSegment(pattern));
    TSecureBytes response;
    if (!Request(spec, response)) return false;
    const TJsonValue json = ParseBody(response);
    if (const TJsonValue* result = json.Find("result"); result != nullptr && result->IsArray())
      for (std::size_t i = 0; i < result->Size(); ++i)
        if (result->At(i).IsObject()) list.Add(TSearchResult::CreateObject(result->At(i)));
    return true;
  });
}

// Only numbers that parse wholly as a non-negative int32 are kept. For example, 12.5, -1 and
// 3000000000 are all skipped.
bool TArvClient::SearchByNote(std::u16string_view pattern, TIntegerList& list) {
  list.Clear();
  if (pattern.empty()) return true;
  return Guarded([&] {
    TRequestSpec spec;
    spec.Path = GetSearchByNotePath(EscapePathSegment(pattern));
    TSecureBytes response;
    if (!Request(spec, response)) return false;
    const TJsonValue json = ParseBody(response);
    if (const TJsonValue* ids = json.Find("recordIds"); ids != nullptr && ids->IsArray()) {
      for (std::size_t i = 0; i < ids->Size(); ++i) {
        const TJsonValue& v = ids->At(i);
        if (v.Kind() != TJsonKind::Number) continue;
        std::int32_t id = 0;
        const auto& raw = v.Raw();
        const auto [end, error] = std::from_chars(raw.data(), raw.data() + raw.size(), id);
        if (error == std::errc() && end == raw.data() + raw.size() && id >= 0) list.Add(id);
      }
    }
    return true;
  });
}

// A null box, or one with nothing modified, returns true without a request. Each modified flag is
// sent on its own and marked clean only when its request succeeds, so a failed flag stays pending
// for the next call. The other flag is still sent.
bool TArvClient::SetWatched(TArvSafeBox* box, bool withRecords) {
  if (box == nullptr || !box->WatchedModified()) return true;
  return Guarded([&] {
    bool ok = true;
    for (const TWatchedType type : {wtChanges, wtAccesses}) {
      const bool modified = type == wtChanges ? box->WatchedChangesModified() : box->WatchedAccessesModified();
      if (!modified) continue;
      const bool enable = type == wtChanges ? box->WatchedChanges() : box->WatchedAccesses();
      TRequestSpec spec;
      spec.Method = TMethod::PostJson;
      spec.Path = GetWatchPath(box->Id(), type == wtChanges, withRecords, enable);
      TSecureBytes response;
      if (Request(spec, response)) box->ClearWatched({type});
      else ok = false;
    }
    return ok;
  });
}

// The list is fetched with OPTIONS through RequestWith instead of the usual Request path.
bool TArvClient::GetConfigurations(TArvList& list) {
  list.Clear();
  return Guarded([&] {
    TSecureBytes response;
    const std::u16string url = FBaseURL + GetConfigurationsPath();
    if (!RequestWith([&](TRESTsend& http) { return http.Options(url, nullptr, &response, false); }, response, true))
      return false;
    AddObjects(list, std::string_view(response.data(), response.size()), u"configs", true, false);
    return true;
  });
}

// The configuration name is escaped as one path segment of the stations path.
bool TArvClient::GetStations(TArvList& list, std::u16string_view configName) {
  list.Clear();
  return Guarded([&] {
    TRequestSpec spec;
    spec.Path = GetStationsPath(EscapePathSegment(configName));
    TSecureBytes response;
    if (!Request(spec, response)) return false;
    AddObjects(list, std::string_view(response.data(), response.size()), u"stations", true, false);
    return true;
  });
}

// The password is wiped first. The date goes into the path as dd/mm/yy. If the answer has no
// string "password", the request still counts as a success and the password stays empty.
bool TArvClient::AgentOrStationPassword(bool agent, std::u16string_view name, std::u16string_view configuration,
                                        std::u16string_view platform, std::u16string_view user, TDateTime date,
                                        TSecureText& password) {
  WipeString(password);
  return Guarded([&] {
    TRequestSpec spec;
    spec.Path = agent ? GetAgentPasswordPath(configuration, platform, name, user, PathDate(date))
                      : GetStationPasswordPath(configuration, platform, name, user, PathDate(date));
    TSecureBytes response;
    if (!Request(spec, response)) return false;
    const TJsonValue json = ParseBody(response);
    if (const TJsonValue* v = json.Find("password"); v != nullptr && v->IsString())
      password = Utf8ToUtf16Secure(View(v->Raw()));
    return true;
  });
}

bool TArvClient::GetAgentPassword(std::u16string_view name, std::u16string_view configuration,
                                  std::u16string_view platform, std::u16string_view user, TDateTime date,
                                  TSecureText& password) {
  return AgentOrStationPassword(true, name, configuration, platform, user, date, password);
}

bool TArvClient::GetStationPassword(std::u16string_view name, std::u16string_view configuration,
                                    std::u16string_view platform, std::u16string_view user, TDateTime date,
                                    TSecureText& password) {
  return AgentOrStationPassword(false, name, configuration, platform, user, date, password);
}

// The answer is plain text split at commas. It is accepted only as exactly three pieces with "OK"
// first, and the third piece becomes the password. For example, "OK,x,secret" gives "secret". A
// password that contains a comma makes more than three pieces and is rejected. On rejection the
// error code is the first piece read as a number, or 500 when it is not one.
bool TArvClient::GetTicketPassword(std::u16string_view ticketId, std::u16string_view stationName,
                                   std::u16string_view platform, std::u16string_view userName,
                                   TSecureText& password) {
  WipeString(password);
  return Guarded([&] {
    EnsureHTTP();
    FHTTP->SetTextResponse(true);
    TRequestSpec spec;
    spec.Path = GetTicketPasswordPath(ticketId, stationName, platform, userName);
    TSecureBytes response;
    // The text answer is asked for once; the request object returns to JSON by itself.
    if (!Request(spec, response)) return false;
    const TSecureText text = Utf8ToUtf16Secure(View(response));
    std::vector<std::u16string_view> parts;
    std::size_t start = 0;
    for (;;) {
      const std::size_t comma = text.find(u',', start);
      parts.push_back(View(text).substr(start, comma == TSecureText::npos ? std::u16string_view::npos : comma - start));
      if (comma == TSecureText::npos) break;
      start = comma + 1;
    }
    const bool accepted = parts.size() == 3 && parts[0] == u"OK";
    if (accepted) password.assign(parts[2].data(), parts[2].size());
    else SetError(StrToInt32(parts[0]).value_or(500), u"Invalid parameters", u"");
    return accepted;
  });
}

// A request object of its own is used, with a copy of the connection settings, instead of the
// shared FHTTP. The result of Get is not checked; LastError decides. On success the body is
// appended to document rather than replacing it.
bool TArvClient::GetAbout(TSecureBytes* document) {
  if (document == nullptr) return false;
  TRESTsend http(FContext.Transports(), u"");
  http.Settings() = FConnectionSettings;
  TSecureBytes response;
  http.Get(FBaseURL + GetAboutPath(), &response, false);
  if (http.LastError() != 0) return false;
  document->insert(document->end(), response.begin(), response.end());
  return true;
}

}  // namespace arcavel

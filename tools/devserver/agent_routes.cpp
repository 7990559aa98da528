// The local vault server's search, watch flags, agent configurations with
// their stations and passwords, one-time tickets and the about page (see
// vault_service.h).
#include <cctype>
#include <cstdio>
#include <string>

#include "common/text.h"
#include "vault_service.h"

namespace devserver {
namespace {

using arcavel::TJsonValue;

// The match ignores case by upper-casing both strings as UTF-16. An empty needle matches every
// text, since find of an empty string returns 0.
bool ContainsText(const std::string& haystack, const std::string& needle) {
  return arcavel::UpperCase(arcavel::Utf8ToUtf16(haystack)).find(arcavel::UpperCase(arcavel::Utf8ToUtf16(needle))) !=
         std::u16string::npos;
}

// One of a fixed set of agent configurations; stations refer to it by Name.
struct TAgentConfig {
  int Id;
  const char* Name;
  const char* SeedBase;
  const char* Pattern;
};
// Config holds the Name of its TAgentConfig, and routes compare these as strings.
struct TStation {
  int Id;
  const char* Name;
  const char* Config;
  const char* Platform;
  const char* User;
};
// These fixed tables are the only configurations and stations the routes below know.
constexpr TAgentConfig kConfigs[] = {{301, "Office PCs", "seed-office", "Aa9-Aa9-Aa9"},
                                     {302, "Lab servers", "seed-lab", "aaaa-9999-AAAA"}};
constexpr TStation kStations[] = {{311, "PC-ANN", "Office PCs", "WINDOWS", "administrator"},
                                  {312, "PC-BOB", "Office PCs", "WINDOWS", "administrator"},
                                  {321, "lab-01", "Lab servers", "LINUX", "root"}};
// One-time tickets of the help desk: the station and user each stands for.
constexpr std::pair<const char*, const char*> kTickets[] = {{"T-1001", "PC-ANN"}};

// The password of a station's account on a day: derived from the
// configuration's seed, the same on every call (FNV-1a over the inputs).
std::string DerivedPassword(const std::string& seed, const std::string& station, const std::string& user,
                            const std::string& date) {
  // Every part is hashed with a trailing "|", so the boundaries count: ("ab", "c") and ("a", "bc")
  // hash differently.
  std::uint64_t h = 1469598103934665603ull;
  for (const std::string* part : {&seed, &station, &user, &date})
    for (unsigned char c : *part + "|") h = (h ^ c) * 1099511628211ull;
  static const char kAlphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::string out;
  // Each of the 14 characters is h mod 56. h is then divided, mixed with a shifted copy of itself
  // and a fixed constant, so later characters still depend on every input byte.
  for (int i = 0; i < 14; ++i) {
    out.push_back(kAlphabet[h % (sizeof kAlphabet - 1)]);
    h = h / (sizeof kAlphabet - 1) ^ (h << 7) ^ 0x9E3779B97F4A7C15ull;
  }
  return out;
}

// Only the shape is checked, two digits, '/', two digits, '/', two digits, so "99/99/99" passes.
bool IsPathDate(const std::string& d) {
  return d.size() == 8 && d[2] == '/' && d[5] == '/' && std::isdigit(static_cast<unsigned char>(d[0])) &&
         std::isdigit(static_cast<unsigned char>(d[1])) && std::isdigit(static_cast<unsigned char>(d[3])) &&
         std::isdigit(static_cast<unsigned char>(d[4])) && std::isdigit(static_cast<unsigned char>(d[6])) &&
         std::isdigit(static_cast<unsigned char>(d[7]));
}

}  // namespace

// The "{}" parts of each pattern arrive in order in args. Each handler returns early after
// SafeUser yields no user, leaving res as SafeUser left it.
void TVaultService::AddAgentRoutes() {
  // Records and boxes whose name holds the text, as search results.
  Route("GET", "safe/search/{}", [this](const TRequest& req, TResponse& res, const auto& args) {
    const std::optional<TUser> user = SafeUser(req, res);
    if (!user) return;
    // The path segment is wrapped as form field t, so it goes through the same decoding FormFields
    // applies to a query string.
    const std::string text = FormFields("t=" + args[0])["t"];
    TJsonValue list = TJsonValue::Array();
    for (const auto& [id, rec] : FRecords) {
      const TBox* box = FindBox(rec.BoxId);
      // A record whose box is missing or not visible to the user is skipped. ownerId is the id of
      // the record's box.
      if (box == nullptr || !Visible(*box, *user) || !ContainsText(JsonText(rec.Json.Find("name")), text)) continue;
      TJsonValue item = TJsonValue::Object();
      item.Add("id", TJsonValue::Number(id));
      item.Add("name", TJsonValue::String(std::string_view(JsonText(rec.Json.Find("name")))));
      item.Add("description", TJsonValue::String(std::string_view(JsonText(rec.Json.Find("description")))));
      item.Add("type", TJsonValue::String(std::string_view(JsonText(rec.Json.Find("type")))));
      item.Add("ownerId", TJsonValue::Number(rec.BoxId));
      item.Add("template", TJsonValue::String(std::string_view(JsonText(rec.Json.Find("template")))));
      item.Add("parent", TJsonValue::String(std::string_view(box->Name)));
      list.Push(std::move(item));
    }
    TJsonValue body = TJsonValue::Object();
    body.Add("result", std::move(list));
    Json(res, 200, body);
  });
  // Ids of the records whose note holds the text.
  Route("GET", "safe/searchIdsByNote/{}", [this](const TRequest& req, TResponse& res, const auto& args) {
    const std::optional<TUser> user = SafeUser(req, res);
    if (!user) return;
    const std::string text = FormFields("t=" + args[0])["t"];
    TJsonValue ids = TJsonValue::Array();
    for (const auto& [id, rec] : FRecords) {
      const TBox* box = FindBox(rec.BoxId);
      // This applies the same visibility rule as search, but tests the note field.
      if (box != nullptr && Visible(*box, *user) && ContainsText(JsonText(rec.Json.Find("note")), text))
        ids.Push(TJsonValue::Number(id));
    }
    TJsonValue body = TJsonValue::Object();
    body.Add("recordIds", std::move(ids));
    Json(res, 200, body);
  });
  // enableChanges, disableAccessesAll ...: the box's watch flags.
  Route("POST", "safe/watch/{}/{}", [this](const TRequest& req, TResponse& res, const auto& args) {
    const std::optional<TUser> user = SafeUser(req, res);
    if (!user) return;
    // A non-numeric id parses as 0 with atoi.
    TBox* box = FindBox(std::atoi(args[0].c_str()));
    if (box == nullptr || !Visible(*box, *user)) return Error(res, 404, "resource.not.available");
    std::string name = args[1];
    // A trailing "All" is split off first. Example: "disableAccessesAll" gives all true and name
    // "disableAccesses", then enable false, and what is taken from offset 7, which is "Accesses".
    const bool all = name.size() > 3 && name.compare(name.size() - 3, 3, "All") == 0;
    if (all) name.resize(name.size() - 3);
    // rfind(x, 0) == 0 tests whether name starts with x.
    const bool enable = name.rfind("enable", 0) == 0;
    const std::string what = name.substr(enable ? 6 : 7);
    if ((!enable && name.rfind("disable", 0) != 0) || (what != "Changes" && what != "Accesses"))
      return Error(res, 404, "resource.not.available");
    (what == "Changes" ? box->WatchChanges : box->WatchAccesses) = enable;
    Json(res, 200, TJsonValue::Object());
  });
  Route("OPTIONS", "private/api/agentConfigs", [this](const TRequest& req, TResponse& res, const auto&) {
    if (!SafeUser(req, res)) return;
    TJsonValue list = TJsonValue::Array();
    for (const TAgentConfig& c : kConfigs) {
      TJsonValue item = TJsonValue::Object();
      item.Add("id", TJsonValue::Number(c.Id));
      item.Add("name", TJsonValue::String(std::string_view(c.Name)));
      item.Add("seedBase", TJsonValue::String(std::string_view(c.SeedBase)));
      item.Add("pattern", TJsonValue::String(std::string_view(c.Pattern)));
      list.Push(std::move(item));
    }
    TJsonValue body = TJsonValue::Object();
    body.Add("configs", std::move(list));
    Json(res, 200, body);
  });
  Route("GET", "private/api/agentConfigs/{}/stations", [this](const TRequest& req, TResponse& res, const auto& args) {
    if (!SafeUser(req, res)) return;
    // The configuration name comes from the path decoded as form field c, so a name with a space
    // such as "Office PCs" must arrive encoded.
    const std::string config = FormFields("c=" + args[0])["c"];
    bool known = false;
    // An unknown name gives 404, while a known name with no stations gives an empty list.
    for (const TAgentConfig& c : kConfigs) known = known || config == c.Name;
    if (!known) return Error(res, 404, "resource.not.available");
    TJsonValue list = TJsonValue::Array();
    for (const TStation& s : kStations) {
      if (config != s.Config) continue;
      TJsonValue item = TJsonValue::Object();
      item.Add("id", TJsonValue::Number(s.Id));
      item.Add("stationName", TJsonValue::String(std::string_view(s.Name)));
      item.Add("configName", TJsonValue::String(std::string_view(s.Config)));
      item.Add("platform", TJsonValue::String(std::string_view(s.Platform)));
      item.Add("userName", TJsonValue::String(std::string_view(s.User)));
      list.Push(std::move(item));
    }
    TJsonValue body = TJsonValue::Object();
    body.Add("stations", std::move(list));
    Json(res, 200, body);
  });
  // One handler serves both password routes below.
  const auto stationPassword = [this](const TRequest& req, TResponse& res, const auto&) {
    if (!SafeUser(req, res)) return;
    auto q = FormFields(req.Query);
    const TAgentConfig* config = nullptr;
    for (const TAgentConfig& c : kConfigs)
      if (q["configName"] == c.Name) config = &c;
    // The station and configuration must be known and the date must pass IsPathDate; userName is
    // not checked and may be empty.
    if (config == nullptr || q["stationName"].empty() || !IsPathDate(q["passwordDate"]))
      return Error(res, 400, "resource.not.available");
    TJsonValue body = TJsonValue::Object();
    // Equal inputs always give the same password.
    const std::string password = DerivedPassword(config->SeedBase, q["stationName"], q["userName"], q["passwordDate"]);
    body.Add("password", TJsonValue::String(std::string_view(password)));
    Json(res, 200, body);
  };
  Route("GET", "agent/getPassword", stationPassword);
  Route("GET", "private/api/stationPassword", stationPassword);
  // A help-desk ticket: plain text "OK,station,password", or "code,reason".
  Route("GET", "public/api/getPassword", [](const TRequest& req, TResponse& res, const auto&) {
    auto q = FormFields(req.Query);
    res.Status = 200;
    res.ContentType = "text/plain; charset=utf-8";
    // This default covers a missing or unknown ticket.
    res.Body = "404,unknown ticket";
    for (const auto& [ticket, station] : kTickets) {
      if (q["ticket"] != ticket) continue;
      // For a ticket, the fixed seed "ticket" is used and the platform takes the place of the
      // date.
      res.Body = q["station"] != station ? std::string("403,ticket for another station")
                                         : std::string("OK,") + station + "," +
                                               DerivedPassword("ticket", station, q["user"], q["platform"]);
    }
  });
  // The product and version come from FData as they are stored.
  Route("GET", "static/about.page", [this](const TRequest&, TResponse& res, const auto&) {
    res.Status = 200;
    res.ContentType = "text/html; charset=utf-8";
    res.Body = "<!DOCTYPE html><html><head><title>About</title></head><body><h1>" + JsonText(FData.Find("product")) +
               "</h1><p>Version " + JsonText(FData.Find("version")) + "</p></body></html>";
  });
}

}  // namespace devserver

// Stations and configurations (see admin_objects.h).
#include "model/admin_objects.h"

#include "common/text.h"

namespace arcavel {
namespace {

// "registered" and "lastAccess": milliseconds since 1970 as UTC; a text that
// is not an integer stops the construction.
void ReadUnixMs(const TJsonValue& json, std::string_view key, TDateTime& field) {
  TSecureString text;
  // An absent key returns without touching field, so it keeps the 0 from the class's field
  // initializer.
  if (!json_read::Text(json, key, text)) return;
  const auto ms = json_read::ParseInt64(text);
  if (!ms) throw EArvObjectError("'" + std::string(text.data(), text.size()) + "' is not a valid integer value");
  // For example, the text "86400000" parses to 86400000 ms, one day after the epoch.
  field = UnixMsToDateTime(*ms);
}

}  // namespace

TArvStation::TArvStation(const TJsonValue& json) : TArvObject(json) {
  std::u16string stationName;
  // The station name is stored as the object's common name, which StationName() reads back.
  if (json_read::String(json, "stationName", stationName)) SetName(stationName);
  // The results are ignored here, so a missing key is not an error for any string field.
  json_read::String(json, "configName", FConfigName);
  json_read::String(json, "platform", FPlatform);
  json_read::String(json, "userName", FUserName);
  json_read::String(json, "defaultUser", FDefaultUser);
  json_read::String(json, "defaultDomain", FDefaultDomain);
  json_read::String(json, "stationIp", FStationIP);
  json_read::String(json, "timezone", FTimeZone);
  // These two reads can throw EArvObjectError, after all string fields have been read.
  ReadUnixMs(json, "registered", FRegistered);
  ReadUnixMs(json, "lastAccess", FLastAccess);
}

// Only the password is wiped on destruction; the other fields are left as they are.
TArvStation::~TArvStation() { WipeString(FCurrentPassword); }

void TArvStation::SaveToList(std::vector<std::u16string>* list) const {
  TArvObject::SaveToList(list);
  throw EArvObjectError("N/A");
}

void TArvStation::WipeStrings() {
  TArvObject::WipeStrings();
  WipeString(FCurrentPassword);
}

void TArvStation::SetPassword(std::u16string_view password, TDateTime date) {
  // The old password is wiped before the new one replaces it.
  WipeString(FCurrentPassword);
  FCurrentPassword = password;
  FPswdDate = date;
}

TArvConfiguration::TArvConfiguration(const TJsonValue& json) : TArvObject(json) {
  json_read::String(json, "seedBase", FSeedBase);
  json_read::String(json, "pattern", FPattern);
}

void TArvConfiguration::SaveToList(std::vector<std::u16string>* list) const {
  TArvObject::SaveToList(list);
  list->push_back(u"seedBase = " + FSeedBase);
  list->push_back(u"pattern = " + FPattern);
}

}  // namespace arcavel

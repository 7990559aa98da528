// The administrative kinds the model can read although the panel never asks
// for them: stations and configurations.
#pragma once

#include "model/object.h"

namespace arcavel {

// A station read from server JSON. Most fields are fixed after construction, while last access,
// the preferred user and the password have setters.
class TArvStation final : public TArvObject {
 public:
  explicit TArvStation(const TJsonValue& json);
  ~TArvStation() override;

  TArvObjectType ObjType() const override { return arvStation; }
  // Writes the two common lines, then refuses with "N/A".
  void SaveToList(std::vector<std::u16string>* list) const override;
  void WipeStrings() override;

  // Reads the name kept by TArvObject.
  const std::u16string& StationName() const { return Name(); }
  const std::u16string& ConfigName() const { return FConfigName; }
  const std::u16string& OsPlatform() const { return FPlatform; }
  const std::u16string& UserName() const { return FUserName; }
  const std::u16string& DefaultUser() const { return FDefaultUser; }
  const std::u16string& DefaultDomain() const { return FDefaultDomain; }
  const std::u16string& StationIP() const { return FStationIP; }
  const std::u16string& TimeZone() const { return FTimeZone; }
  TDateTime Registered() const { return FRegistered; }
  TDateTime LastAccess() const { return FLastAccess; }
  void SetLastAccess(TDateTime value) { FLastAccess = value; }
  // Falls back to UserName while no override is set. For example, an empty FDefUser with FUserName
  // u"op1" gives u"op1", and setting an empty value restores that fallback.
  const std::u16string& DefUser() const { return FDefUser.empty() ? FUserName : FDefUser; }
  void SetDefUser(std::u16string_view value) { FDefUser = value; }
  // The reference points at the live secret, which SetPassword, WipeStrings and the destructor
  // wipe, so copy it if it must outlive those calls.
  const std::u16string& CurrentPassword() const { return FCurrentPassword; }
  TDateTime PasswordDate() const { return FPswdDate; }
  void SetPassword(std::u16string_view password, TDateTime date);

 private:
  std::u16string FConfigName, FPlatform, FUserName, FDefaultUser, FDefaultDomain, FStationIP, FTimeZone;
  // 0 stays when the JSON lacks the key.
  TDateTime FRegistered = 0;
  TDateTime FLastAccess = 0;
  std::u16string FDefUser;
  std::u16string FCurrentPassword;
  TDateTime FPswdDate = 0;
};

enum TArvPlatform { apWindows, spLinux, spMac, spLDAP };

// A configuration read from server JSON. Only the seed base and the pattern come from the JSON,
// and its list output adds them as "key = value" lines.
class TArvConfiguration final : public TArvObject {
 public:
  explicit TArvConfiguration(const TJsonValue& json);

  TArvObjectType ObjType() const override { return arvConfiguration; }
  void SaveToList(std::vector<std::u16string>* list) const override;

  const std::u16string& SeedBase() const { return FSeedBase; }
  const std::u16string& Pattern() const { return FPattern; }
  // Never filled from the server; kept for the configuration's full shape.
  std::uint8_t Platforms() const { return FPlatforms; }

 private:
  std::u16string FSeedBase;
  std::u16string FPattern;
  std::uint8_t FPlatforms = 0;
};

}  // namespace arcavel

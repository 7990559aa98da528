// Payment cards: number, expiration, CVV and PIN, all secret.
#pragma once

#include <memory>

#include "model/record.h"

namespace arcavel {

class TArvCreditCard final : public TArvRecord {
 public:
  explicit TArvCreditCard(const TJsonValue& json);
  TArvCreditCard(std::u16string_view name, std::u16string_view description, std::u16string_view tags,
                 std::u16string_view note, std::u16string_view secNote, std::u16string_view number,
                 std::u16string_view expiration, std::u16string_view cvv, std::u16string_view pin);
  ~TArvCreditCard() override;
  static std::unique_ptr<TArvObject> CreateObject(std::string_view body, std::u16string_view objectName,
                                                  bool hasPreamble);

  TArvObjectType ObjType() const override { return arvCreditCard; }
  void GetSecureFieldsFrom(const TArvObject* obj) override;
  void SaveToList(std::vector<std::u16string>* list) const override;
  TJsonValue SaveTo(bool update, bool fileContent, TJsonMode mode = TJsonMode::Build) const override;
  void WipeStrings() override;

  const std::u16string& Number() const { return FNumber; }
  void SetNumber(std::u16string_view v) { FNumber = v; }
  const std::u16string& Expiration() const { return FExpiration; }
  void SetExpiration(std::u16string_view v) { FExpiration = v; }
  const std::u16string& Cvv() const { return FCvv; }
  void SetCvv(std::u16string_view v) { FCvv = v; }
  const std::u16string& Pin() const { return FPin; }
  void SetPin(std::u16string_view v) { FPin = v; }

  // The expiration as a date-time (local or UTC); 0 when the text is not ISO 8601.
  TDateTime GetExpirationDate(bool local) const;
  // Stores the ISO 8601 text of value (taken as local time or UTC).
  void SetExpirationDate(bool local, TDateTime value);

 private:
  std::u16string FNumber, FExpiration, FCvv, FPin;
};

}  // namespace arcavel

// Payment cards (see credit_card.h).
#include "model/credit_card.h"

#include "model/object_factory.h"

namespace arcavel {

TArvCreditCard::TArvCreditCard(const TJsonValue& json) : TArvRecord(json) {
  const TJsonValue* attributes = json_read::Attributes(json);
  // All four secrets come from the nested attributes object, not from the top level of the JSON.
  ReadSecure(attributes, "number", FNumber);
  ReadSecure(attributes, "expiration", FExpiration);
  ReadSecure(attributes, "cvv", FCvv);
  ReadSecure(attributes, "pin", FPin);
}

TArvCreditCard::TArvCreditCard(std::u16string_view name, std::u16string_view description,
                               std::u16string_view tags, std::u16string_view note, std::u16string_view secNote,
                               std::u16string_view number, std::u16string_view expiration,
                               std::u16string_view cvv, std::u16string_view pin)
    : TArvRecord(name, description, tags, note), FNumber(number), FExpiration(expiration), FCvv(cvv), FPin(pin) {
  // The secure note and the mark are set in the body because the base constructor takes only the
  // four plain fields.
  SetSecNote(secNote);
  MarkSecure();
}

TArvCreditCard::~TArvCreditCard() {
  // Each secret is wiped on destruction, matching WipeStrings.
  WipeString(FNumber);
  WipeString(FExpiration);
  WipeString(FCvv);
  WipeString(FPin);
}

std::unique_ptr<TArvObject> TArvCreditCard::CreateObject(std::string_view body, std::u16string_view objectName,
                                                         bool hasPreamble) {
  // The shared factory builds the object from the response body, tagged as a credit card.
  return CreateObjectFromBody(body, objectName, hasPreamble, arvCreditCard);
}

void TArvCreditCard::GetSecureFieldsFrom(const TArvObject* obj) {
  TArvRecord::GetSecureFieldsFrom(obj);
  // Card fields are taken only from another credit card; any other object contributes just the
  // record-level secure fields.
  if (const auto* c = dynamic_cast<const TArvCreditCard*>(obj)) {
    TakeNonEmpty(FNumber, c->FNumber);
    TakeNonEmpty(FExpiration, c->FExpiration);
    TakeNonEmpty(FCvv, c->FCvv);
    TakeNonEmpty(FPin, c->FPin);
  }
}

void TArvCreditCard::SaveToList(std::vector<std::u16string>* list) const {
  TArvRecord::SaveToList(list);
  // The secret lines appear only when the secure fields are in use.
  if (SecureFieldsUsed()) {
    list->push_back(u"number = " + FNumber);
    list->push_back(u"expiration = " + FExpiration);
    list->push_back(u"cvv = " + FCvv);
    list->push_back(u"pin = " + FPin);
  }
}

TJsonValue TArvCreditCard::SaveTo(bool update, bool fileContent, TJsonMode mode) const {
  TJsonValue json = TArvRecord::SaveTo(update, fileContent, mode);
  if (SecureFieldsUsed()) {
    // The secrets go into a nested "attributes" object, the same shape the JSON constructor reads.
    TJsonValue& attributes = json.Add("attributes", TJsonValue::Object());
    AddString(attributes, "number", FNumber);
    AddString(attributes, "expiration", FExpiration);
    AddString(attributes, "cvv", FCvv);
    AddString(attributes, "pin", FPin);
    AddConverted(attributes, "sec-note", SecNote());
  }
  return json;
}

void TArvCreditCard::WipeStrings() {
  TArvRecord::WipeStrings();
  WipeString(FNumber);
  WipeString(FExpiration);
  WipeString(FCvv);
  WipeString(FPin);
}

TDateTime TArvCreditCard::GetExpirationDate(bool local) const {
  // A text that does not parse gives 0 instead of raising; otherwise it is read as UTC and shifted
  // to local time only when local is true.
  const auto utc = Iso8601ToDateTimeUtc(FExpiration);
  if (!utc) return 0;
  return local ? UtcToLocal(*utc) : *utc;
}

void TArvCreditCard::SetExpirationDate(bool local, TDateTime value) {
  // The old text is wiped before the new one replaces it.
  WipeString(FExpiration);
  FExpiration = DateTimeToIso8601(value, local);
}

}  // namespace arcavel

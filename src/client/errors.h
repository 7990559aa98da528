// The error model of the server client: the server-supplied message table
// (message keys to sentences in the user's language), the built-in HTTP
// status texts (English and Czech), and the error state every client
// operation ends in.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "client/uri.h"
#include "common/secure.h"

namespace arcavel {

class TRESTsend;

// Key of the server's error messages the client reacts to.
inline constexpr char16_t kKeyLoginFailed[] = u"login.failed";
inline constexpr char16_t kKeySecondFactorInvalid[] = u"err.secondfactor.invalid";
inline constexpr char16_t kKeyAccessCodeInvalid[] = u"AccessCodeValidator.invalid.password";
inline constexpr char16_t kKeyAccessCodeMissing[] = u"AccessCodeValidator.missing";
inline constexpr char16_t kKeyAccessCodeBanned[] = u"AccessCode.banned";

inline constexpr std::int32_t kErrorException = 999;
inline constexpr std::int32_t kErrorForeignInvitation = -1;

// "%d %s " of the code and its text in the language's table; false (and an
// empty text) when the code is not in the table.
bool StatusText(std::int32_t code, std::u16string& text, TArvLanguage language);
// "m:" + key, optionally followed by "[" parameters "]".
bool ParseMessageKey(std::u16string_view text, std::u16string& key, std::vector<std::u16string>& params);
bool IsSuccessCode(std::int32_t code);

struct TArvErrorRec {
  std::u16string Key;
  std::u16string Msg;
};

// The server's message table: message keys to sentences in the user's
// language. One table serves every client of the process (the client
// context owns it); it is filled on first use and replaced on a change of
// language.
class TMessageTable {
 public:
  bool Loaded() const;
  void Clear();
  // Replaces the table with the members of a JSON object body; false (and an
  // empty table) when the body is not a JSON object.
  bool LoadFromJson(std::string_view body);
  // The record of a key (ignoring case; the latest of equal keys).
  bool Find(std::u16string_view key, TArvErrorRec& record) const;
  // The message of a key with its "{0}", "{1}" ... placeholders filled; a
  // link ("<a href" on) is cut off. False, and text = key, when the key is unknown.
  bool Translate(std::u16string_view key, const std::vector<std::u16string>& params, std::u16string& text) const;

 private:
  mutable std::mutex FMutex;
  std::vector<TArvErrorRec> FMessages;
  std::map<std::u16string, std::size_t> FIndex;  // upper-case key -> latest position
};

// The error fields of a client and the operations that set them.
class TArvErrorState {
 public:
  virtual ~TArvErrorState() = default;

  std::int32_t ErrorCode() const { return FErrorCode; }
  const std::u16string& ErrorMsg() const { return FErrorMsg; }
  const std::u16string& ErrorSubj() const { return FErrorSubj; }
  const std::u16string& ErrorKey() const { return FErrorKey; }
  std::int32_t RecordId() const { return FRecordId; }
  // Size in bytes of the last successful answer; 0 after an error reset.
  std::int32_t ResponseSize() const { return FResponseSize; }
  TArvLanguage Language() const { return FLanguage; }
  void SetLanguage(TArvLanguage language) { FLanguage = language; }

  void SetError(std::int32_t code, std::u16string_view message, std::u16string_view key);
  // Resets the fields (keeping the key unless includeErrorKey) and the
  // request object's traffic settings.
  void ClearError(bool includeErrorKey, TRESTsend* http);
  std::u16string GetErrorMsg() const;
  // After every request: true for status 200; otherwise the error fields
  // describe the transport failure or the server's answer.
  bool CheckResponse(bool transportOk, const TRESTsend& http, const TSecureBytes& response);
  // Reads the server's error body; false when it is not one.
  bool ParseErrorResponse(std::int32_t status, const TSecureBytes& response);
  // Loads the message table of the client's language (reload: replace it).
  void LoadMessages(TRESTsend& http, std::u16string_view baseUrl, bool reload);
  // A key's message from the message table (see TMessageTable::Translate).
  bool TranslateKey(std::u16string_view key, const std::vector<std::u16string>& params, std::u16string& text) const;
  void SetMessageTable(TMessageTable* table) { FMessages = table; }
  TMessageTable* MessageTable() const { return FMessages; }
  // Runs an operation; an exception inside becomes error 999 with its text.
  bool Guarded(const std::function<bool()>& operation);

 protected:
  // The server refused the stored access code: the client forgets it.
  virtual void OnAccessCodeRejected() {}
  // Sets only the code; the message of the previous error stays.
  void SetErrorCodeOnly(std::int32_t code) { FErrorCode = code; }
  std::int32_t FResponseSize = 0;

 private:
  std::int32_t FErrorCode = 0;
  std::u16string FErrorMsg;
  std::u16string FErrorSubj;
  std::u16string FErrorKey;
  std::int32_t FRecordId = 0;
  TArvLanguage FLanguage = arvlngEnglish;
  TMessageTable* FMessages = nullptr;
};

}  // namespace arcavel

// The view-model of the record detail dialogs: one dialog per record kind
// (account, secret account, certificate, credit card, file, external file).
// Identification fields are always readable; secure fields hold nothing and
// cannot be typed into until the user reveals them, which fetches them from
// the server; hiding them again wipes them from the dialog and the record.
// Copy buttons put a field (or one line of a note) on the clipboard, plain,
// timed (cleared later) or secret (cleared later, kept out of clipboard
// histories). OK writes the fields back into the record; the caller sends it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/dates.h"
#include "dialogs/dialog_model.h"
#include "model/record.h"

namespace arcavel {

enum class TCopyMode { Plain, Timed, Secret };

struct TRecordDialogServices {
  // Fetches the record's secure fields into it; false with the message to
  // show when that fails.
  std::function<bool(TArvRecord& record, std::u16string& error)> FetchSecrets;
  // Puts text on the clipboard; false when that is not possible.
  std::function<bool(std::u16string_view text, TCopyMode mode)> Copy;
  // The expiration date as the user reads and types it (local short date);
  // defaults: YYYY-MM-DD.
  std::function<std::u16string(TDateTime local)> FormatDate;
  std::function<std::optional<TDateTime>(std::u16string_view text)> ParseDate;
};

class TRecordDialogModel final : public TDialogModel {
 public:
  // editingEnabled: the session lets records be edited; hasRight: the user
  // may modify records of the box. A kind without a dialog throws
  // std::invalid_argument (see HasDialog).
  TRecordDialogModel(TArvRecord& record, bool editingEnabled, bool hasRight, TRecordDialogServices services);
  ~TRecordDialogModel() override;

  static bool HasDialog(TArvObjectType kind);
  // After OK.
  bool NameChanged() const { return FNameChanged; }
  bool PasswordChanged() const { return FPasswordChanged; }

  struct TField;  // one field row (see the .cpp)

 private:
  void OnEvent(const TDlgEvent& event) override;
  void Build();
  void Reveal();
  void HideGroup();
  void Restyle();
  void SetSub(const std::string& key, bool visible);
  void CopyField(const TField& field, const TDlgEvent& event);
  void WriteBack();
  bool GroupShown() const { return FGroupVisible; }

  TArvRecord& FRecord;
  bool FEditingEnabled;
  bool FEditable;
  TRecordDialogServices FServices;
  std::vector<TField> FFields;
  std::string FShowGroup, FHideGroup;  // the pair that reveals and hides
  bool FGroupVisible = false;
  // The sub-switches (password, CVV, PIN, secret note): shown or not.
  std::vector<std::pair<std::string, bool>> FSubs;
  std::u16string FShownExpiration;  // the expiration's text as revealed
  TSecureText FSecNote;             // the secret note while its switch hides it
  bool FNameChanged = false, FPasswordChanged = false;
};

}  // namespace arcavel

// Safe boxes created and objects deleted on the server for the panel.
#include "common/text.h"
#include "engine/arv_panel.h"
#include "model/safe_box.h"

namespace arcavel {

bool TPluginARVPanel::MakeDirectory(int mode, const std::u16string& name, const std::u16string& passwordPattern,
                                    std::int32_t parentId, TArvObjectType kind, bool isPrivate) {
  const TQuietScope quiet(*this, mode);
  // With an empty value, this also clears the clipboard unless FFindFiles or FKeepClipboard is
  // set.
  SetLastSecNote(u"");
  FEditInfo = TEditedInfo{};
  CheckLoginStatus((mode & kModeSilent) != 0);
  // Fails on the session list or without a client, after the sign-in check has already run.
  if (FLevel == fslSessions || !FARV) return false;
  std::unique_ptr<TArvSafeBox> box;
  // A group and a box are built from the same arguments; only the class differs.
  if (kind == arvSafeBoxGroup) box = std::make_unique<TArvSafeBoxGroup>(name, passwordPattern, isPrivate, parentId);
  else box = std::make_unique<TArvSafeBox>(name, passwordPattern, isPrivate, parentId);
  std::int32_t id = 0;
  try {
    // The server's result is returned directly. Only EArvObjectError becomes false; other
    // exceptions leave the method.
    return FARV->Add(parentId, box.get(), id, true);
  } catch (const EArvObjectError&) {
    return false;
  }
}

bool TPluginARVPanel::DeleteFiles(int mode, const TPluginPanelItemList& items) {
  const TQuietScope quiet(*this, mode);
  const bool silent = (mode & kModeSilent) != 0;
  SetLastSecNote(u"");
  if (FLevel == fslSessions || !FARV || items.empty()) return false;
  // A single confirmation covers the whole list and names the first item.
  if (!silent && !ConfirmDelete(items.front().FileName, items.size())) return false;
  bool all = true;
  for (const TPluginPanelItem& item : items) {
    // Reset for each item, so an abort seen below belongs to this item only.
    FBroken = false;
    if (!silent) DeleteProgress(item.FileName);
    std::unique_ptr<TArvObject> obj;
    try {
      if (item.SafeBoxOrSess) obj = FARV->GetSafeBox(item.ArvObjId);
      else obj = FARV->GetRecord(item.ArvObjId, /*inclSecretFields=*/false, /*download=*/false);
    } catch (const EArvObjectError&) {
      obj.reset();
    }
    if (obj) {
      // A refused delete is told by the result; the host reports it.
      if (!FARV->Delete(obj.get())) return false;
    } else {
      // A record or box that could not be read makes the final result false, yet the loop may
      // still go on to the rest.
      all = false;
      if (silent) return false;
      // Continuing is offered only for two or more items and not for an invalid access code; a
      // true answer from ShowServerError ends the deletion.
      const bool askContinue = items.size() >= 2 && FARV->ErrorKey() != kKeyAccessCodeInvalid;
      if (ShowServerError(item.FileName, askContinue, false)) return false;
    }
    if (FBroken) {
      FBroken = false;
      if (silent) return false;
      // An answer of 0 confirms the cancel; any other answer goes on to the next item.
      if (ShowMessage(u"Operation has been interrupted", u"Do you really want to cancel it?", kMsgQuestion) == 0)
        return false;
    }
  }
  // Every item passed over; true only when each of them was deleted.
  return all;
}

}  // namespace arcavel

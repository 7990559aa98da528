// F7, F8 and the removal of directories: sessions created and deleted in the
// sessions folder, safe boxes and groups created and removed inside a
// session, records deleted.
#include "common/inner_path.h"
#include "common/scope_guard.h"
#include "common/text.h"
#include "dialogs/small_dialogs.h"
#include "host/path_layout.h"
#include "host/fixed_entries.h"
#include "host/totalcmd_panel.h"
#include "host/totalcmd_plugin.h"
#include "model/object_list.h"

namespace arcavel {
namespace {

constexpr std::u16string_view kCannotCreateBox = u"It is not possible to create Safe Box of this type in the parent Safe Box.";
constexpr std::u16string_view kTooDeep = u"Exceeded maximum level of Safe Boxes tree";
inline constexpr std::uint32_t ERROR_WRITE_PROTECT_CODE = 19;
constexpr std::int32_t kSessionPromptLength = 260;

bool Contains(std::u16string_view text, std::u16string_view part) { return text.find(part) != std::u16string::npos; }
bool EndsExact(std::u16string_view text, std::u16string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

// ---- The panel.

bool TTotalCmdARVPanel::MakeDirectory(int mode, const std::u16string& name, const std::u16string& passwordPattern,
                                      std::int32_t parentId, TArvObjectType kind, bool isPrivate) {
  if (TPluginARVPanel::MakeDirectory(mode, name, passwordPattern, parentId, kind, isPrivate)) {
    Host().NoteBoxCreated();
    return true;
  }
  // A box of that name exists: a tree copied into it goes on inside it.
  if (Arv() != nullptr && Arv()->ErrorKey() == u"safebox.duplicate") {
    if (!FMultiTrans && !FMultiRenMov) Host().NoteBoxCreated();
    return true;
  }
  return false;
}

bool TTotalCmdARVPanel::RemoveDir(int mode, const std::u16string& insidePath) {
  if (Contains(insidePath, kHelpFolderName)) return true;
  if (Level() == fslSessions) return false;
  // The host lists a directory before it removes it: the panel goes to the
  // box's parent first; when it cannot, nothing is removed.
  const bool multi = FMultiRenMov, single = FSingleRenMov;
  FMultiRenMov = FSingleRenMov = false;
  const bool there = MatchLevelTo(mode | kModeSilent, InnerParent(insidePath));
  FMultiRenMov = multi;
  FSingleRenMov = single;
  if (!there) {
    Platform().LastError.Set(ERROR_PATH_NOT_FOUND_CODE);
    return false;
  }
  const std::u16string name = InnerName(insidePath);
  const TArvObject* obj = GetLevelData(Level()).ObjectNamed(name);
  if (obj == nullptr || (obj->ObjType() != arvSafeBox && obj->ObjType() != arvSafeBoxGroup)) return false;
  if (Host().RenMovOp()) Host().SetMoving(true);
  // Outside a delete of this panel (a move that emptied the box), a box goes
  // only when a successful read shows it empty; a read that fails keeps it.
  if (!FDeleting) {
    TArvList content;
    bool read = false;
    try {
      read = Arv()->GetSafeBox(obj->Id()) != nullptr &&
             (obj->ObjType() == arvSafeBoxGroup ? Arv()->GetSafeBoxes(obj->Id(), content, true, false)
                                                : Arv()->GetRecords(obj->Id(), content, false, false, false));
    } catch (const EArvObjectError&) {
      read = false;
    }
    if (!read || content.Count() > 0) return false;
  }
  const TPluginPanelItem item = ItemOf(name, *obj);
  if (DeleteFiles(mode, TPluginPanelItemList{item})) return true;
  if (Host().AddingDetailsAllowed()) Host().AddDetail(dopRemoveBox, insidePath, u"", Arv());
  return false;
}

bool TTotalCmdARVPanel::DeleteFile(int mode, const std::u16string& insidePath) {
  if (Contains(insidePath, kHelpFolderName)) return false;
  const std::u16string name = InnerName(insidePath);
  if (Level() == fslSessions) {
    TArvSessionManager& store = Plugin().Cfg().SessionManager();
    const int index = store.FindByDisplayName(TArvSession::PanelNameToFileName(name));
    return index >= 0 && store.Delete(store.Sessions().At(index));
  }
  // The record of this path, wherever the panel stood (the other host panel
  // may have moved it to another box with a record of the same name).
  if (!MatchLevelTo(mode | kModeSilent, InnerParent(insidePath))) {
    Platform().LastError.Set(ERROR_PATH_NOT_FOUND_CODE);
    return false;
  }
  const TArvObject* obj = GetLevelData(Level()).ObjectNamed(name);
  if (obj == nullptr || obj->ObjType() == arvSafeBox || obj->ObjType() == arvSafeBoxGroup) return false;
  const TPluginPanelItem item = ItemOf(name, *obj);
  if (DeleteFiles(mode, TPluginPanelItemList{item})) {
    ++FOKDeletedRecords;
    return true;
  }
  if (Host().AddingDetailsAllowed()) Host().AddDetail(dopDeleteRec, u"", insidePath, Arv());
  return false;
}

// ---- The plugin object.

bool TTotalCmdARVPlugin::AskNewBoxKind(const std::u16string& path, bool& isPrivate, bool& isGroup) {
  TNewSafeBoxDialogModel dialog(InnerNameToHost(InnerName(path), FHost.PathDelimiter), false);
  if (const auto result = ShowDialog(dialog)) {
    if (*result != mrOk) return false;
    isGroup = dialog.IsGroup();
    isPrivate = dialog.IsPrivate();
    return true;
  }
  const TBracket clipLock([this](bool enter) { ClipLock(enter); });
  const std::u16string title = HostText(path);
  isGroup = Request(wfx::RT_MsgYesNo, title, u"Create Safe Box Group? (Choose No for Safe Box)", nullptr, 0);
  isPrivate = Request(wfx::RT_MsgYesNo, title, u"Create Private Safe Box? (Choose No for Shared one)", nullptr, 0);
  return true;
}

bool TTotalCmdARVPlugin::AddNewSession(const std::u16string& name) {
  TArvSessionManager& store = FCfg->SessionManager();
  const auto duplicate = [&](const std::u16string& n) {
    std::u16string quoted;
    for (char16_t c : n) {
      quoted.push_back(c);
      if (c == u'"') quoted.push_back(u'"');
    }
    ShowMessageDlg(u"Session", u"Duplicate session name \"" + quoted + u"\"", kMsgWarning);
  };
  const std::u16string pure = TArvSession::ExtractPureFileName(name);
  if (pure.empty()) return false;
  if (store.SessionExists(pure)) {
    duplicate(pure);
    return false;
  }
  TSessionSettings settings;
  std::u16string chosen = pure;
  TSessionConfigOptions options = SessionDialogOptions();
  options.NewSession = true;
  options.NewName = pure;
  TSessionConfigDialogModel dialog(u"", settings, options);
  if (const auto result = ShowDialog(dialog)) {
    // The name may have been changed (or enriched) in the dialog.
    if (*result != mrOk) return false;
    chosen = dialog.Name();
    settings = dialog.Settings();
  } else {
    const TBracket clipLock([this](bool enter) { ClipLock(enter); });
    TSecureText url, user, domain;
    if (!Request(wfx::RT_URL, pure, u"", &url, kSessionPromptLength)) return false;
    if (!Request(wfx::RT_UserName, pure, u"", &user, kSessionPromptLength)) return false;
    if (!Request(wfx::RT_Account, pure, u"Domain", &domain, kSessionPromptLength)) return false;
    settings.URL = Trim(View(url));
    settings.Username = Trim(View(user));
    settings.Domain = Trim(View(domain));
  }
  if (store.SessionExists(chosen)) {
    duplicate(chosen);
    return false;
  }
  TArvSession session(FPlatform.Registry, &store.Sessions(), chosen, u"", settings);
  return store.Add(session, chosen);
}

bool TTotalCmdARVPlugin::MakeDirectory(std::int32_t mode, std::u16string& dir) {
  if (FPutPanel || FCfg->SessionManager().ReadOnly()) {
    if (FCfg->SessionManager().ReadOnly()) Request(wfx::RT_MsgOK, HostText(dir), u"Not allowed to add a session here", nullptr, 0);
    FPlatform.LastError.Set(ERROR_WRITE_PROTECT_CODE);
    return false;
  }
  std::lock_guard<TPluginCallLock> guard(FLock);
  std::u16string panelName;
  const std::u16string inside = SplitHostPath(dir, panelName, true);
  // A name in the form of a session entry (".<ARV>") names no new session.
  if (panelName.empty()) return false;
  // One segment: a new saved session, whether or not a session of that name
  // is open (its duplicate is refused by name).
  if (inside.empty() || inside == kInnerRoot) return AddNewSession(panelName);
  const int index = FPanels->IndexOf(panelName);
  if (index < 0) {
    // A deeper path of a session that is not open: nothing to create it in.
    FPlatform.LastError.Set(ERROR_PATH_NOT_FOUND_CODE);
    return false;
  }
  FLastUsedPanelIndex = index;
  auto* panel = static_cast<TTotalCmdARVPanel*>(FPanels->GetPanel(index));
  if (panel->NoneAction()) {
    FPlatform.LastError.Set(ERROR_INVALID_LEVEL_CODE);
    return false;
  }
  if (Contains(dir, kHelpFolderName)) return false;
  const std::u16string parent = InnerParent(inside);
  std::u16string name = NewObjectName(InnerName(inside), FNameStyle);
  // A box is listed with its owner's name: a tree copied or moved from
  // another session comes as "Box (Admin)". The new box is the signed-in
  // user's, listed with that same appendix, so it goes without it: the
  // host's next paths name it as it is listed.
  if (panel->Arv() != nullptr && !panel->Arv()->UserName().empty()) {
    const std::u16string owner = u" (" + panel->Arv()->UserName() + u")";
    if (name.size() > owner.size() && EndsText(owner, name)) name.resize(name.size() - owner.size());
  }
  const auto refuse = [&](std::uint32_t code, std::u16string_view message) {
    if (AddingDetailsAllowed()) {
      AddDetail(dopCreateBox, inside + u"\\", u"", std::u16string(message), std::u16string(message));
      FPlatform.LastError.Set(code);
    } else {
      ShowMessageDlg(HostText(inside), std::u16string(kCannotCreateBox), kMsgError);
      FPlatform.LastError.Set(ERROR_WRITE_FAULT_CODE);
    }
    return false;
  };
  if (!panel->MatchLevelTo(mode | kModeSilent, parent)) {
    ++FAllCreatedBoxes;
    if (AddingDetailsAllowed()) AddDetail(dopCreateBox, inside + u"\\", u"", std::u16string(kTooDeep), std::u16string(kTooDeep));
    FPlatform.LastError.Set(ERROR_INVALID_LEVEL_CODE);
    return false;
  }
  bool created = false;
  switch (panel->Level()) {
    case fslRoot: {
      bool isPrivate = false, isGroup = false;
      if (!AskNewBoxKind(inside, isPrivate, isGroup)) return false;
      ++FAllCreatedBoxes;
      created = panel->MakeDirectory(mode | kModeSilent, name, u"", panel->GetLevelData(fslRoot).ParentBoxId(),
                                     isGroup ? arvSafeBoxGroup : arvSafeBox, isPrivate);
      if (!created) {
        if (AddingDetailsAllowed()) {
          AddDetail(dopCreateBox, inside + u"\\", u"", panel->Arv());
          FPlatform.LastError.Set(ERROR_ACCESS_DENIED_CODE);
        } else {
          ShowMessageDlg(HostText(inside), std::u16string(kCannotCreateBox), kMsgError);
          FPlatform.LastError.Set(ERROR_WRITE_FAULT_CODE);
        }
        return false;
      }
      break;
    }
    case fslBox:
      ++FAllCreatedBoxes;
      if (!panel->AmInBoxGroup()) return refuse(ERROR_ACCESS_DENIED_CODE, kCannotCreateBox);
      // Inside a group: a shared safe box, nothing asked.
      created = panel->MakeDirectory(mode | kModeSilent, name, u"", panel->GetLevelData(fslBox).ParentBoxId(),
                                     arvSafeBox, false);
      if (!created) return refuse(ERROR_WRITE_PROTECT_CODE, kCannotCreateBox);
      break;
    case fslInGrp:
      ++FAllCreatedBoxes;
      return refuse(ERROR_WRITE_PROTECT_CODE, kCannotCreateBox);
    default:
      return false;
  }
  // The new box is read into the level, so the host's next request finds it.
  if (panel->MatchLevelTo(mode | kModeSilent, parent)) {
    TPluginPanelItemList scratch;
    return panel->GetItemsRead(kModeSilent | kModeHostListing, scratch) != TReadResult::Failed;
  }
  return true;
}

bool TTotalCmdARVPlugin::RemoveDir(std::int32_t mode, const std::u16string& remoteDir) {
  if (EndsExact(remoteDir, kHelpEntryName) || Contains(remoteDir, kHelpFolderName) || (FDeleting && FRemovePanel))
    return true;
  std::lock_guard<TPluginCallLock> guard(FLock);
  std::u16string panelName;
  const std::u16string inside = SplitHostPath(remoteDir, panelName, true);
  if (panelName.empty()) return false;
  const int index = FPanels->IndexOf(panelName);
  if (index < 0) return false;
  FLastUsedPanelIndex = index;
  return static_cast<TTotalCmdARVPanel*>(FPanels->GetPanel(index))->RemoveDir(mode | kModeSilent, inside);
}

bool TTotalCmdARVPlugin::DeleteFile(std::int32_t mode, const std::u16string& remoteFile) {
  if (EndsExact(remoteFile, kHelpEntryName) || Contains(remoteFile, kHelpFolderName) ||
      EndsText(kBackToSessionsEntryName, remoteFile))
    return true;
  std::lock_guard<TPluginCallLock> guard(FLock);
  std::u16string panelName;
  const std::u16string inside = SplitHostPath(remoteFile, panelName, true);
  if (!panelName.empty()) {
    const int index = FPanels->IndexOf(panelName);
    if (index < 0) return false;
    FLastUsedPanelIndex = index;
    return static_cast<TTotalCmdARVPanel*>(FPanels->GetPanel(index))->DeleteFile(mode | kModeSilent, inside);
  }
  // A session entry of the sessions folder: the saved session goes.
  TArvSessionManager& store = FCfg->SessionManager();
  if (store.ReadOnly()) return false;
  const std::u16string entry = LocalFileName(kWindowsPaths, TArvSession::PanelNameToFileName(remoteFile));
  const int index = store.FindByDisplayName(entry);
  return index >= 0 && store.Delete(store.Sessions().At(index));
}

}  // namespace arcavel

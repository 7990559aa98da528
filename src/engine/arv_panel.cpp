// The panel engine: levels, navigation and listing (see arv_panel.h; the
// sign-in is in panel_sign_in.cpp).
#include "engine/arv_panel.h"

#include "common/inner_path.h"
#include "common/text.h"
#include "model/file_record.h"
#include "model/safe_box.h"

namespace arcavel {
namespace {

// A message as a message box shows it: every carriage return a line feed.
std::u16string LineFeeds(std::u16string text) {
  // For example, "a\r\nb" becomes "a\n\nb", because each carriage return is replaced on its own.
  for (auto& c : text)
    if (c == u'\r') c = u'\n';
  return text;
}

// Only safe boxes and safe-box groups count; a null pointer is not a box.
bool IsBox(const TArvObject* obj) {
  return obj != nullptr && (obj->ObjType() == arvSafeBox || obj->ObjType() == arvSafeBoxGroup);
}

}  // namespace

TPluginARVPanel::TPluginARVPanel(TCommonARVPlugin* owner, std::int32_t number, std::u16string_view panelName,
                                 std::uint64_t pluginHandle)
    : TPluginARVCommonPanel(owner, number, panelName, pluginHandle) {}

TPluginARVPanel::~TPluginARVPanel() {
  // The timer is stopped only if one was started; SessionLoggedOut sets the id back to 0 after
  // stopping it.
  if (FAccessCodeTimer != 0) Platform().Timers.Stop(FAccessCodeTimer);
  DropClient();
}

std::int32_t TPluginARVPanel::ShowMessage(const std::u16string& caption, const std::u16string& text,
                                          std::int32_t flags) {
  // Errors are logged even when quiet, so a silent operation still leaves a record of the failure.
  if (flags == kMsgError) LogFailure(caption, text);
  // A silent operation shows nothing (answered as cancelled).
  if (FQuiet) return 1;
  return Owner()->ShowMessageDlg(caption, text, flags);
}

void TPluginARVPanel::DropClient() {
  if (FARV) FARV->Disconnect(true);
  FARV.reset();
}

std::u16string TPluginARVPanel::CurDir() const {
  std::vector<std::u16string> names;
  // The sessions level always comes first; then come the levels from the root up to, but not
  // including, the current one.
  names.push_back(FLevels[fslSessions].Name());
  for (int l = fslRoot; l < FLevel; ++l) names.push_back(FLevels[static_cast<std::size_t>(l)].Name());
  return JoinInnerPath(names);
}

std::vector<std::u16string> TPluginARVPanel::FsSegments() const {
  std::vector<std::u16string> names;
  // Uses each level's file-system name rather than its display name. MoveTo compares these
  // segments with the path it is given.
  for (int l = fslRoot; l < FLevel; ++l) names.push_back(FLevels[static_cast<std::size_t>(l)].FsName());
  return names;
}

std::u16string TPluginARVPanel::FsCurDir() const {
  std::vector<std::u16string> names{FLevels[fslSessions].FsName()};
  for (auto& n : FsSegments()) names.push_back(std::move(n));
  return JoinInnerPath(names);
}

bool TPluginARVPanel::GoToRoot(std::u16string_view sessionName) {
  TLevelData& sessions = FLevels[fslSessions];
  // The root level's parent box id is set to 0 below.
  sessions.SetParentBoxId(2147483647);
  sessions.SetNames(sessionName, sessionName);
  FLevel = fslRoot;
  FLevelIsGroupBox = false;
  TLevelData& root = FLevels[fslRoot];
  root.Clear(true);
  root.SetParentBoxId(0);
  // The "Root" name is set only for the FAR plugin type; other types leave the root level's names
  // as Clear left them.
  if (PluginType() == plugFAR) root.SetNames(u"Root", u"Root");
  return true;
}

TMoveResult TPluginARVPanel::SetDirectory(int mode, std::u16string_view name) {
  const TQuietScope quiet(*this, mode);
  SetLastSecNote(u"");
  if (FLevel == fslSessions) {
    // Entering the inner root from the sessions level changes nothing and counts as entered.
    if (name == kInnerRoot) return TMoveResult::Entered;
    // A failed sign-in leaves the panel at the sessions level.
    if (!LoginSession(mode, name, true, (mode & kModeSilent) != 0)) return TMoveResult::NotEntered;
    LevelChanged(FLevel);
    return TMoveResult::Entered;
  }
  const TMoveResult moved = ChangeDir(mode, name);
  if (moved == TMoveResult::Entered) LevelChanged(FLevel);
  return moved;
}

TMoveResult TPluginARVPanel::ChangeDir(int /*mode*/, std::u16string_view name) {
  TLevelData& current = FLevels[FLevel];
  if (name == u"..") {
    switch (FLevel) {
      case fslSessions: return TMoveResult::NotEntered;
      case fslRoot:
        // Up from the session root is signing out.
        current.Clear(true);
        // The client is dropped before the levels are reset, so the signed-out panel has no server
        // connection left.
        DropClient();
        SessionLoggedOut();
        return TMoveResult::Entered;
      case fslBox:
        current.Clear(true);
        FLevel = fslRoot;
        FLevelIsGroupBox = false;
        return TMoveResult::Entered;
      case fslInGrp:
        current.Clear(true);
        // FLevelIsGroupBox stays true because the box level above holds the group's list.
        FLevel = fslBox;
        return TMoveResult::Entered;
    }
  }
  // Only a safe box or group is a directory, nothing lies below a box in a
  // group, and groups inside groups are shown but not entered.
  TArvObject* obj = current.ObjectNamed(name);
  const bool group = obj != nullptr && obj->ObjType() == arvSafeBoxGroup;
  // Rejected cases: anything that is not a box or group, any entry from inside a group's box, and
  // a group found at box level.
  if (!IsBox(obj) || FLevel == fslInGrp || (group && FLevel == fslBox)) {
    Platform().LastError.Set(ERROR_PATH_NOT_FOUND_CODE);
    return TMoveResult::NotEntered;
  }
  const std::u16string* display = current.PopulatedList().NameOfId(obj->Id());
  const std::u16string* fs = current.FSList().NameOfId(obj->Id());
  // Non-FAR types store the entered name on the level being left, which matches CurDir's range
  // ending before FLevel; FAR stores it on the entered level (below).
  if (PluginType() != plugFAR) current.SetNames(display != nullptr ? *display : obj->Name(), fs != nullptr ? *fs : obj->Name());
  const TPluginArvLevel from = FLevel;
  if (group) {
    FLevel = fslBox;
    FLevelIsGroupBox = true;
  } else if (from == fslBox) {
    FLevel = fslInGrp;
  } else {
    FLevel = fslBox;
    FLevelIsGroupBox = false;
  }
  TLevelData& entered = FLevels[FLevel];
  entered.Clear(true);
  entered.SetParentBoxId(obj->Id());
  entered.SetTypeOf(obj->ObjType());
  // The cast is valid only because IsBox passed above; a group is entered through the same
  // safe-box type.
  entered.SetACL(static_cast<const TArvSafeBox*>(obj)->BoxACL());
  if (PluginType() == plugFAR)
    entered.SetNames(display != nullptr ? *display : obj->Name(), fs != nullptr ? *fs : obj->Name());
  return TMoveResult::Entered;
}

TMoveResult TPluginARVPanel::MoveTo(int mode, const std::vector<std::u16string>& segments) {
  const TQuietScope quiet(*this, mode);
  SetLastSecNote(u"");
  if (FLevel == fslSessions || !FARV) return TMoveResult::NotEntered;
  // Below the root there are at most two levels (a box or group, then a box inside a group), so
  // longer paths cannot exist.
  if (segments.size() > 2) return TMoveResult::NotEntered;
  // Up to the part both paths share (names compare ignoring case)...
  const std::vector<std::u16string> current = FsSegments();
  std::size_t common = 0;
  while (common < current.size() && common < segments.size() && SameText(current[common], segments[common]))
    ++common;
  // For example, at [G, B] with target [G, C], common is 1: one step up to G's level, then down
  // into C.
  for (std::size_t depth = current.size(); depth > common; --depth)
    if (ChangeDir(mode, u"..") != TMoveResult::Entered) return TMoveResult::NotEntered;
  // ...then down, one level at a time. A level that does not know the next
  // name (never read, or read before the box was made) is read first.
  for (std::size_t i = common; i < segments.size(); ++i) {
    TLevelData& level = FLevels[FLevel];
    // The listing is read only when the name is missing, so a level that already knows the name is
    // not read again.
    if (level.ObjectNamed(segments[i]) == nullptr) {
      TPluginPanelItemList ignored;
      if (GetItemsRead(mode, ignored) == TReadResult::Failed) return TMoveResult::NotEntered;
    }
    if (ChangeDir(mode, segments[i]) != TMoveResult::Entered) return TMoveResult::NotEntered;
    LevelChanged(FLevel);
  }
  return TMoveResult::Entered;
}

void TPluginARVPanel::DropObjectsWithoutIds(TArvList& list, std::u16string_view what) {
  // An object whose id the server gave out of range (read as 0) or below 1
  // cannot be reached: it is not listed, and nothing is ever sent for it.
  int dropped = 0;
  // Walks backwards so that deleting an entry does not shift the indices not yet visited.
  for (int i = list.Count() - 1; i >= 0; --i)
    if (list.At(i)->Id() <= 0) {
      list.Delete(i);
      ++dropped;
    }
  if (dropped > 0)
    LogFailure(what, IntToStr(dropped) + u" object(s) the server gave no valid id were left out of the listing");
}

TReadResult TPluginARVPanel::GetItemsRead(int mode, TPluginPanelItemList& items) {
  const TQuietScope quiet(*this, mode);
  SetLastSecNote(u"");
  items.clear();
  FLastReadFailure = {};
  if (FLevel == fslSessions || !FARV) return TReadResult::Failed;
  const bool silent = (mode & kModeSilent) != 0;
  const bool fsNames = (mode & (kModeSearch | kModeHostListing)) != 0;
  // The result is ignored; the call can only show a status failure, and the listing below goes
  // ahead regardless.
  CheckLoginStatus(silent);
  TLevelData& level = FLevels[FLevel];
  // Boxes are listed at the root and inside a group; inside a plain box, records are listed.
  const bool boxes = FLevel == fslRoot || AmInBoxGroup();
  if (boxes) {
    if (!FARV->GetSafeBoxes(level.ParentBoxId(), level.ARVList(), false, true)) {
      level.Clear(false);
      FLastReadFailure = {u"Boxes", LineFeeds(FARV->GetErrorMsg())};
      ShowServerError(u"Boxes", false, silent);
      return TReadResult::Failed;
    }
    DropObjectsWithoutIds(level.ARVList(), u"Boxes");
    level.Populate(kBoxKinds, Plugin().NameStyle());
  } else {
    if (!FARV->GetRecords(level.ParentBoxId(), level.ARVList(), false, false, true)) {
      level.Clear(false);
      FLastReadFailure = {u"Records", LineFeeds(FARV->GetErrorMsg())};
      if (silent) LogFailure(u"Records", FARV->GetErrorMsg());
      if (!silent) ShowMessage(u"Records", FLastReadFailure.Text, kMsgError);
      // A refused access code leaves the box readable as an empty listing.
      const bool codeRefused = FARV->ErrorKey() == kKeyAccessCodeInvalid || FARV->ErrorKey() == kKeyAccessCodeBanned;
      // In that case the failure text is still kept in FLastReadFailure and, unless silent, shown.
      return codeRefused ? TReadResult::Empty : TReadResult::Failed;
    }
    DropObjectsWithoutIds(level.ARVList(), u"Records");
    level.Populate(kRecordKinds, Plugin().NameStyle());
    if (const std::size_t longest = StoredFileNameLength(); longest > 0)
      level.ShowStoredFileExtensions(Plugin().NameStyle(), longest);
  }
  // Searches and host listings get file-system names, and other reads get display names.
  const TFsNameList& names = fsNames ? level.FSList() : level.PopulatedList();
  items.reserve(static_cast<std::size_t>(names.Count()));
  for (int i = 0; i < names.Count(); ++i) {
    TArvObject* obj = level.ObjectOf(names.Id(i));
    // A name whose id has no object is skipped rather than listed.
    if (obj == nullptr) continue;
    TPluginPanelItem item = ItemOf(names.Name(i), *obj);
    items.push_back(std::move(item));
  }
  return items.empty() ? TReadResult::Empty : TReadResult::Items;
}

TPluginPanelItem TPluginARVPanel::ItemOf(std::u16string_view name, const TArvObject& obj) const {
  TPluginPanelItem item;
  item.FileName = std::u16string(name);
  // The alternate name is the first 14 characters of the file name, cut without regard to
  // extensions.
  item.AlternateFileName = item.FileName.substr(0, 14);
  item.ArvObjId = obj.Id();
  item.ArvObjType = obj.ObjType();
  item.ArvObjDatetime = obj.ModifiedUTC();
  if (IsBox(&obj)) {
    item.SafeBoxOrSess = true;
  } else if (const auto* file = dynamic_cast<const TArvFile*>(&obj);
             file != nullptr && (obj.ObjType() == arvFile || obj.ObjType() == arvCertificate)) {
    const std::int64_t size = file->FileSizeApprox();
    // A file or certificate with an approximate size of 0 or less is listed as 1 byte.
    item.FileSize = size > 0 ? size : 1;
  } else {
    item.FileSize = obj.ListedLength();
  }
  return item;
}

bool TPluginARVPanel::CheckLoginStatus(bool silent) {
  if (!FARV || !FARV->Connected()) return false;
  bool authenticated = false;
  bool ok = false;
  try {
    ok = FARV->LoginStatus(authenticated);
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok) {
    if (!silent) ShowMessage(u"Login status", FARV->GetErrorMsg(), kMsgError);
    return false;
  }
  return authenticated;
}

bool TPluginARVPanel::ShowServerError(std::u16string_view caption, bool askContinue, bool silent) {
  // A missing client or a success code means nothing to report, and the result is true (go on).
  if (!FARV || IsSuccessCode(FARV->ErrorCode())) return true;
  const std::u16string text = LineFeeds(FARV->GetErrorMsg());
  if (silent || askContinue) LogFailure(caption, text);
  if (silent) return true;
  // The answer becomes false only when the message box returns 0.
  if (askContinue) return ShowMessage(std::u16string(caption), text + u". Continue?", kMsgQuestionPlain) != 0;
  ShowMessage(std::u16string(caption), text, kMsgError);
  return true;
}

void TPluginARVPanel::SetCurrentSession(const TArvSession& session, bool /*save*/) {
  FCurrentSession = TArvSession::Clone(session);
}

void TPluginARVPanel::SignOut() {
  DropClient();
  SessionLoggedOut();
}

void TPluginARVPanel::SessionLoggedOut() {
  FCurrentSession.reset();
  FLevel = fslSessions;
  FLevelIsGroupBox = false;
  // Every level is emptied, and the timer is stopped and its id cleared, so nothing from the old
  // session survives.
  for (auto& level : FLevels) level.Clear(true);
  FAccessCodeArmed = false;
  if (FAccessCodeTimer != 0) Platform().Timers.Stop(FAccessCodeTimer);
  FAccessCodeTimer = 0;
}

// Parses a hexadecimal fingerprint, upper or lower case, with optional colons allowed only between
// byte pairs. For example, "AB:cd" gives the bytes 0xAB, 0xCD, while "A:B" fails because the colon
// splits a pair. Any other character, an odd digit count, or any total other than 20 bytes gives
// nullopt.
std::optional<std::string> FingerprintBytes(std::u16string_view text) {
  std::string bytes;
  int high = -1;
  for (char16_t c : text) {
    int digit;
    if (c >= u'0' && c <= u'9') digit = c - u'0';
    else if (c >= u'a' && c <= u'f') digit = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F') digit = c - u'A' + 10;
    else if (c == u':' && high < 0) continue;
    else return std::nullopt;
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<char>(high * 16 + digit));
      high = -1;
    }
  }
  if (high >= 0 || bytes.size() != 20) return std::nullopt;
  return bytes;
}

std::u16string FingerprintText(std::string_view sha1) {
  static const char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string out;
  for (std::size_t i = 0; i < sha1.size(); ++i) {
    const auto b = static_cast<unsigned char>(sha1[i]);
    // Writes uppercase pairs joined by colons; for example, the bytes 0xAB, 0x0C give "AB:0C",
    // which FingerprintBytes reads back when there are 20 bytes.
    if (i > 0) out.push_back(u':');
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

}  // namespace arcavel

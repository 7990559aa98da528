// Copies, moves and renames inside the plugin's own file system: records
// between two sessions (a rename through a second session of the same
// server), a session-file record into the sessions folder, a session entry
// into a box.
#include "common/inner_path.h"
#include "common/scope_guard.h"
#include "common/text.h"
#include "host/path_layout.h"
#include "host/fixed_entries.h"
#include "host/totalcmd_panel.h"
#include "host/totalcmd_plugin.h"
#include "model/file_record.h"
#include "model/object_factory.h"
#include "model/object_list.h"
#include "settings/ini_file.h"

namespace arcavel {
namespace {

bool Contains(std::u16string_view text, std::u16string_view part) { return text.find(part) != std::u16string::npos; }
bool EndsWithText(std::u16string_view text, std::u16string_view tail) {
  return text.size() >= tail.size() && SameText(text.substr(text.size() - tail.size()), tail);
}

// A server address compared as the user sees it: case and one trailing "/" aside.
std::u16string ServerKey(std::u16string_view url) {
  std::u16string key = UpperCase(url);
  while (!key.empty() && key.back() == u'/') key.pop_back();
  return key;
}

struct TSplitPath {
  std::u16string Dir;   // with its trailing "\"
  std::u16string Name;  // the file name, extension included
  std::u16string Ext;
};

TSplitPath Split(const std::u16string& inside) {
  TSplitPath p;
  const std::size_t slash = inside.rfind(u'\\');
  p.Dir = slash == std::u16string::npos ? u"\\" : inside.substr(0, slash + 1);
  p.Name = slash == std::u16string::npos ? inside : inside.substr(slash + 1);
  p.Ext = ExtractFileExt(p.Name);
  return p;
}

// The record name a listed name stands for: kind suffixes go, a file's name
// stays whole.
std::u16string RecordNameOf(const TSplitPath& target, TArvObjectType kind) {
  if (kind == arvSafeBox || kind == arvFile) return target.Name;
  return target.Name.substr(0, target.Name.size() - target.Ext.size());
}

// The name a record copied to another session takes from the name the user
// gave its target: the kind's suffix (".account") goes, a file keeps the
// whole name; a "\" that travelled as its stand-in is itself again.
std::u16string CopyName(const TSplitPath& target, TArvObjectType kind, TFsNameStyle style) {
  std::u16string name = target.Name;
  const std::u16string suffix(ListedSuffix(kind));
  if (!suffix.empty() && name.size() > suffix.size() && EndsWithText(name, suffix))
    name.resize(name.size() - suffix.size());
  return NewObjectName(name, style);
}

}  // namespace

// ---- The panel.

std::int32_t TTotalCmdARVPanel::GetRecord(const std::u16string& insidePath, std::unique_ptr<TArvRecord>& record) {
  record.reset();
  if (FNoneAction) return wfx::FS_FILE_OK;
  if (!MatchLevelTo(kModeSilent, InnerParent(insidePath))) {
    Platform().LastError.Set(ERROR_INVALID_LEVEL_CODE);
    return wfx::FS_FILE_NOTFOUND;
  }
  const TArvObject* obj = GetLevelData(Level()).ObjectNamed(InnerName(insidePath));
  if (obj == nullptr || obj->ObjType() == arvSafeBox || obj->ObjType() == arvSafeBoxGroup)
    return wfx::FS_FILE_NOTFOUND;
  record = ReadRecord(obj->Id(), true, true);
  return record ? wfx::FS_FILE_OK : wfx::FS_FILE_NOTFOUND;
}

std::int32_t TTotalCmdARVPanel::PutRecord(const std::u16string& insidePath, TArvObject& record, bool overwrite) {
  if (FNoneAction) return wfx::FS_FILE_OK;
  if (!MatchLevelTo(kModeSilent, InnerParent(insidePath)) || !FileBox()) {
    Platform().LastError.Set(ERROR_INVALID_LEVEL_CODE);
    return wfx::FS_FILE_NOTFOUND;
  }
  std::int32_t id = 0;
  try {
    if (Arv()->Add(GetLevelData(Level()).ParentBoxId(), &record, id, true)) return wfx::FS_FILE_OK;
    if (!EndsWithText(Arv()->ErrorKey(), u".duplicate")) return wfx::FS_FILE_WRITEERROR;
    if (!overwrite) return wfx::FS_FILE_EXISTS;
    // Only a record of the same kind is overwritten: the one the clash names,
    // read first.
    const std::int32_t existingId = Arv()->RecordId();
    std::unique_ptr<TArvRecord> existing =
        existingId >= 1 ? Arv()->GetRecord(existingId, /*inclSecretFields=*/false, /*download=*/false)
                        : nullptr;
    if (!existing || existing->ObjType() != record.ObjType()) {
      Arv()->SetError(409, u"A record of another kind has the name \"" + record.Name() + u"\".", u"record.kind.differs");
      return wfx::FS_FILE_WRITEERROR;
    }
    record.SetId(existingId);
    return Arv()->Update(&record, true) ? wfx::FS_FILE_OK : wfx::FS_FILE_WRITEERROR;
  } catch (const EArvObjectError&) {
    return wfx::FS_FILE_WRITEERROR;
  }
}

std::int32_t TTotalCmdARVPanel::DeleteRecord(TArvObject& record) {
  try {
    return Arv() != nullptr && Arv()->Delete(&record) ? 0 : 2;
  } catch (const EArvObjectError&) {
    return 2;
  }
}

// ---- The plugin object.

std::int32_t TTotalCmdARVPlugin::RenMovFile(const std::u16string& oldName, const std::u16string& newName, bool move,
                                            bool overWrite, const TRemoteInfo* /*info*/) {
  FRenaming = false;
  const auto progress = [&](int percent) {
    if (HostGone()) return true;  // the host is going away: the operation ends
    if (FProcedures.ProgressProc == nullptr) return false;
    std::u16string from = HostText(oldName), to = HostText(newName);
    const TPluginCallLock::TCallback inHost(FLock);
    return FProcedures.ProgressProc(FNumber, from.data(), to.data(), percent) != 0;
  };
  if (progress(0)) return wfx::FS_FILE_USERABORT;
  const std::u16string_view help(kHelpEntryName);
  if (oldName.size() >= help.size() && std::u16string_view(oldName).substr(oldName.size() - help.size()) == help)
    return wfx::FS_FILE_OK;
  std::lock_guard<TPluginCallLock> guard(FLock);
  std::u16string sourceName, targetName;
  std::u16string sourceInside = SplitHostPath(oldName, sourceName, true);
  std::u16string targetInside = SplitHostPath(newName, targetName, false);
  const auto panelOf = [&](const std::u16string& name) -> TTotalCmdARVPanel* {
    const int index = FPanels->IndexOf(name);
    return index < 0 ? nullptr : static_cast<TTotalCmdARVPanel*>(FPanels->GetPanel(index));
  };
  TTotalCmdARVPanel* sp = sourceName.empty() ? nullptr : panelOf(sourceName);
  TTotalCmdARVPanel* tp = targetName.empty() ? nullptr : panelOf(targetName);
  if ((!sourceName.empty() && sp == nullptr) || (!targetName.empty() && tp == nullptr)) return wfx::FS_FILE_NOTFOUND;
  if (SameText(sourceName, targetName)) {
    ShowMessageDlg(sourceName.empty() ? std::u16string(u"\\") : sourceName,
                   u"Cannot copy/move files in the same session. Use a different session that has the same URL.",
                   kMsgWarning);
    if (sp != nullptr) sp->ClearCounters();
    if (tp != nullptr) tp->ClearCounters();
    return wfx::FS_FILE_USERABORT;
  }
  if (Contains(oldName, kLogoutEntryName) || Contains(newName, kLogoutEntryName) ||
      Contains(oldName, kBackToSessionsEntryName) || Contains(newName, kBackToSessionsEntryName))
    return wfx::FS_FILE_NOTSUPPORTED;

  std::int32_t result = wfx::FS_FILE_NOTFOUND;
  // The closing steps run on every way out.
  TScopeExit closing([&] {
    if (progress(100)) result = wfx::FS_FILE_USERABORT;
    if (tp == nullptr && sp != nullptr) {
      // Nothing is reported for the sessions folder.
      sp->ClearCounters();
    }
    // Only the sessions taking part (and the last used one) stay signed in.
    if (result != wfx::FS_FILE_EXISTS && FPanels->Count() > 2)
      FLastUsedPanelIndex = FPanels->Refresh(FLastUsedPanelIndex, sourceName, targetName);
  });
  if (sp != nullptr) sp->CountCopyAttempt(1);

  // Session entries: a session's file form.
  if (sp == nullptr) sourceInside = oldName;
  if (tp == nullptr) targetInside = newName;
  TSplitPath source = Split(sourceInside), target = Split(targetInside);
  if (sp == nullptr && SameText(source.Ext, kSessionListingExt)) {
    source.Name = RemoveFileExt(source.Name) + u".ARV";
    source.Ext = u".ARV";
  }
  if (tp == nullptr) {
    if (target.Ext.empty()) target.Name += u".ARV";
    else if (!SameText(target.Ext, u".ARV")) target.Name = RemoveFileExt(target.Name) + u".ARV";
    target.Ext = u".ARV";
  }

  // The same directory path in two sessions of one server: the same box.
  bool renameMark = false;
  TArvObjectType kind = arvFile;
  const bool sameServer = sp != nullptr && tp != nullptr && sp->CurrentSession() != nullptr &&
                          tp->CurrentSession() != nullptr &&
                          ServerKey(sp->CurrentSession()->URL()) == ServerKey(tp->CurrentSession()->URL());
  if (sameServer && SameText(source.Dir, target.Dir)) {
    if (!SameText(source.Ext, target.Ext)) {
      sp->CountCopyAttempt(-1);
      return result = wfx::FS_FILE_OK;
    }
    if (SameText(source.Name, target.Name)) {
      if (overWrite) {
        sp->CountCopied();
        return result = wfx::FS_FILE_OK;
      }
      sp->CountCopyAttempt(-1);
      return result = wfx::FS_FILE_EXISTS;
    }
    kind = FsExtToArvObjectType(source.Ext);
    FRenaming = move;
    if (target.Ext.empty()) return result = wfx::FS_FILE_NOTSUPPORTED;
    renameMark = true;
  }

  // The source.
  std::unique_ptr<TArvRecord> record;
  TArvSession* session = nullptr;
  TArvSessionManager& store = FCfg->SessionManager();
  if (sp != nullptr) {
    result = sp->GetRecord(sourceInside, record);
    if (result != wfx::FS_FILE_OK) {
      if (AddingDetailsAllowed()) AddDetail(dopReadRec, u"", sourceInside, sp->Arv());
      return result;
    }
    if (!record) return result = wfx::FS_FILE_NOTSUPPORTED;
  } else {
    const int index = store.FindByDisplayName(source.Name);
    if (index < 0) return result = wfx::FS_FILE_NOTFOUND;
    session = &store.Sessions().At(index);
  }
  TScopeExit wipe([&] {
    if (record) record->WipeStrings();
  });

  // A rename through the source session's client.
  if (renameMark && move) {
    FMoving = true;
    record->SetName(NewObjectName(RecordNameOf(target, kind), FNameStyle));
    if (sp->Arv()->Update(record.get(), false)) {
      sp->CountCopied();
      sp->CountDeleted();
      return result = wfx::FS_FILE_OK;
    }
    if (EndsWithText(sp->Arv()->ErrorKey(), u".duplicate")) return result = wfx::FS_FILE_EXISTS;
    if (AddingDetailsAllowed()) AddDetail(dopUpdateRec, u"", sourceInside, sp->Arv());
    return result = wfx::FS_FILE_WRITEERROR;
  }

  // What is written.
  std::unique_ptr<TArvObject> copy;
  std::unique_ptr<TArvSession> loaded;
  if (record && tp != nullptr) {
    TSecureString json = record->SaveTo(/*update=*/false, /*fileContent=*/true).ToCompactText();
    copy = CreateArvObject(TJsonValue::Parse(View(json)));
    WipeString(json);
  } else if (record) {
    // A session-file record into the sessions folder.
    auto* file = dynamic_cast<TArvFile*>(record.get());
    if (file == nullptr || record->ObjType() != arvFile) return result = wfx::FS_FILE_READERROR;
    if (!TArvSession::ValidInputExt(ExtractFileExt(RecordNameOf(source, arvFile))) &&
        !TArvSession::ValidInputExt(ExtractFileExt(file->Filename())))
      return result = wfx::FS_FILE_NOTFOUND;
    if (file->Stream() == nullptr) {
      sp->CountCopyAttempt(-1);
      return result = wfx::FS_FILE_READERROR;
    }
    const std::string_view text(file->Stream()->data(), file->Stream()->size());
    if (!TArvSession::ValidText(text)) return result = wfx::FS_FILE_READERROR;
    if (store.FindByDisplayName(target.Name) >= 0 && !overWrite) {
      sp->CountCopyAttempt(-1);
      return result = wfx::FS_FILE_EXISTS;
    }
    if (store.ReadOnly()) return result = wfx::FS_FILE_WRITEERROR;
    if (auto ini = TArvIniFile::Parse(text))
      loaded = TArvSession::Load(FPlatform.Registry, &store.Sessions(), RemoveFileExt(target.Name), *ini);
    if (!loaded) return result = wfx::FS_FILE_READERROR;
  } else if (session != nullptr && tp != nullptr) {
    // A session entry into a box: the session file as a file record.
    const std::string text = session->CreateStream();
    TSecureBytes bytes(text.begin(), text.end());
    auto file = std::make_unique<TArvFile>(target.Name, u"", u"", u"", u"", target.Name, &bytes, true);
    copy = std::move(file);
  }
  if (renameMark && copy) {
    copy->SetName(NewObjectName(RecordNameOf(target, kind), FNameStyle));
    copy->SetId(0);
  } else if (copy && record && !SameText(source.Name, target.Name)) {
    // A copy to another name is stored under that name: the record of that
    // name is the one a clash names (and the host asks about).
    copy->SetName(CopyName(target, record->ObjType(), FNameStyle));
  }
  if (!copy && !loaded) return result = wfx::FS_FILE_NOTSUPPORTED;
  FMoving = move;

  if (loaded) {
    result = store.Sessions().RenMovCopySession(*loaded, RemoveFileExt(target.Name), true) ? wfx::FS_FILE_OK
                                                                                             : wfx::FS_FILE_WRITEERROR;
  } else {
    result = tp->PutRecord(targetInside, *copy, overWrite);
    copy->WipeStrings();
  }
  if (result == wfx::FS_FILE_EXISTS) {
    if (sp != nullptr) sp->CountCopyAttempt(-1);
    return result;
  }
  if (result != wfx::FS_FILE_OK) {
    if (AddingDetailsAllowed()) AddDetail(dopSaveRec, u"", targetInside, tp != nullptr ? tp->Arv() : nullptr);
    return result;
  }
  if (sp != nullptr) sp->CountCopied();
  if (move) {
    bool removed;
    if (session != nullptr) removed = !store.ReadOnly() && store.Delete(*session);
    else removed = sp->DeleteRecord(*record) == 0;
    if (!removed) {
      if (AddingDetailsAllowed()) AddDetail(dopDeleteRec, u"", sourceInside, sp != nullptr ? sp->Arv() : nullptr);
      return result = wfx::FS_FILE_NOTFOUND;
    }
    if (sp != nullptr) sp->CountDeleted();
  }
  return result;
}

}  // namespace arcavel

// The upload engine: local files into the entered box (file records, or
// certificate records for certificate files; records handed over by another
// panel of the plugin as JSON), the edited record updated in place or stored
// as a new version, name clashes, over-long names and failed uploads.
#include <algorithm>

#include "common/local_path.h"
#include "common/scope_guard.h"
#include "common/text.h"
#include "engine/arv_panel.h"
#include "engine/transfer_result.h"
#include "engine/transfer_progress.h"
#include "engine/versioned_names.h"
#include "model/file_record.h"
#include "model/object_factory.h"
#include "model/object_list.h"

namespace arcavel {
namespace {

// A record handed over by another panel is read whole; its JSON holds the
// file's content as Base64.
constexpr std::size_t kMaxInterCopyBytes = std::size_t{1} << 31;
// Versioned names tried one after another before the clash is the user's.
constexpr int kMaxVersionAttempts = 100;

bool IsFileKind(TArvObjectType kind) { return kind == arvFile || kind == arvCertificate; }
bool IsHttpStatus(std::int32_t code) { return code >= 300 && code <= 599; }
bool IsRefusal(std::int32_t code) { return code == 401 || code == 403 || code == 404 || code == 422; }
bool EndsWith(std::u16string_view text, std::u16string_view tail) {
  return text.size() >= tail.size() && SameText(text.substr(text.size() - tail.size()), tail);
}
bool IsDuplicateKey(std::u16string_view key) { return key == u"account.duplicate" || key == u"file.duplicate"; }

TVersionDate LocalToday(std::int64_t unixMs) {
  const auto parts = DecodeDateTime(UtcToLocal(UnixMsToDateTime(unixMs)));
  return parts ? TVersionDate{parts->Year, parts->Month, parts->Day} : TVersionDate{};
}

// The same local file, as far as the names tell (case ignored on Windows).
bool SameLocalFile(const TLocalPathStyle& style, std::u16string_view a, std::u16string_view b) {
  return style.Delimiter == u'\\' ? SameText(a, b) : a == b;
}

}  // namespace

bool TPluginARVPanel::AddOneRecord(int mode, std::int32_t boxId, const std::u16string& source,
                                   std::u16string& recordName, std::u16string& fileName,
                                   const TSecureText& password, bool useMonitor, std::int32_t& newId) {
  (void)mode;
  newId = 0;
  std::string why;
  IFiles& files = Platform().Files;
  auto content = files.OpenSource(source, &why);
  if (!content) {
    FOSMessage = Utf8ToUtf16(why);
    return false;
  }
  // The record carries its secure part (file name, alias, the password
  // typed for it); the content is streamed from the file once it exists.
  std::unique_ptr<TArvFile> record;
  if (IsCertificateFile(recordName))
    record = std::make_unique<TArvCertificate>(recordName, u"", u"", u"", u"", fileName, u"", View(password), nullptr,
                                               false);
  else
    record = std::make_unique<TArvFile>(recordName, u"", u"", u"", View(password), fileName, nullptr, false);
  // The record first, then its content streamed from the file.
  if (!FARV->Add(boxId, record.get(), newId, true)) {
    record->WipeStrings();
    return false;
  }
  TTransferProgress progress(*this, true);
  const TMonitorScope monitor(*FARV, useMonitor ? &progress : nullptr);
  const bool uploaded = FARV->UploadFile(record.get(), nullptr, content.get());
  record->WipeStrings();
  return uploaded;
}

bool TPluginARVPanel::UpdateContent(int mode, TArvObject& record, const std::u16string& source,
                                    const TSecureBytes* content, bool useMonitor) {
  (void)mode;
  std::unique_ptr<IBodySource> fromFile;
  if (content == nullptr) {
    std::string why;
    fromFile = Platform().Files.OpenSource(source, &why);
    if (!fromFile) {
      FOSMessage = Utf8ToUtf16(why);
      return false;
    }
  }
  // An update as the server knows it: the record (its fields as read, no
  // secret ones, so they stay as they are), then its new content under the
  // name of the file it came from.
  if (!FARV->Update(&record, false)) return false;
  auto* file = dynamic_cast<TArvFile*>(&record);
  if (file != nullptr && content == nullptr) file->SetFilename(LocalFileName(Platform().Files.PathStyle(), source));
  TTransferProgress progress(*this, true);
  const TMonitorScope monitor(*FARV, useMonitor ? &progress : nullptr);
  if (content != nullptr && file != nullptr) {
    file->SetStream(content, false);
    const bool uploaded = FARV->UploadFile(file, nullptr, nullptr);
    file->SetStream(nullptr, false);
    return uploaded;
  }
  return FARV->UploadFile(&record, nullptr, fromFile.get());
}

// What one call of PutFiles works with, item after item.
struct TPluginARVPanel::TPutCall {
  int Mode = 0;
  bool Silent = false, EditRequest = false, Multi = false, Move = false, Versioning = false, InterRequested = false;
  std::size_t ItemCount = 0;
  std::int32_t BoxId = 0;
  TVersionContext Version;
  TCopyInfo Answers;
  std::u16string SrcPath, SrcFile, OriginalRecordName, OriginalFileName;
  bool Stop = false;  // no further item
};

int TPluginARVPanel::PutFiles(int mode, const TPluginPanelItemList& items, bool move, const std::u16string& srcPath,
                              const std::u16string& srcFile, const TCopyInfo* info,
                              const std::u16string& originalRecordName, const std::u16string& originalFileName,
                              TTransferResult* results) {
  const TQuietScope quiet(*this, mode);
  TResultsScope scope(*this, results, items.size(), dopSaveRec);
  TTransferResult& out = scope.Out;
  TPutCall call;
  call.Mode = mode;
  call.Silent = (mode & kModeSilent) != 0;
  call.EditRequest = (mode & kModeEdit) != 0;
  call.Multi = (mode & kModeMulti) != 0;
  call.Move = move;
  CheckLoginStatus(call.Silent);
  if (!FARV || items.empty()) return 0;

  // Versioning applies to files coming back from an edit; the session may
  // let the user pick the mode for this upload (kept in the panel's copy).
  if (call.EditRequest && FCurrentSession && FCurrentSession->AllowedVersionTypeChange()) {
    TVersionType chosen = FCurrentSession->VersionType();
    if (AskVersionType(chosen)) {
      FCurrentSession->MutableSettings().VersionType = chosen;
      FCurrentSession->SetModified(false);
    }
  }
  call.Versioning = call.EditRequest && FCurrentSession && FCurrentSession->Versioning();
  call.Version.Type = call.Versioning ? FCurrentSession->VersionType() : verNone;
  call.Version.Today = LocalToday(Platform().Clock.UnixNowMs());
  call.Version.User = FARV->UserName();
  call.Version.Domain = FARV->Domain();

  if (FLevel == fslSessions) return 0;
  if (FLevel == fslRoot || AmInBoxGroup()) {
    ShowMessage(u"Error", FLevel == fslRoot ? u"Cannot copy files to Root" : u"Cannot copy files to Safe Box Group",
                kMsgError);
    return 0;
  }
  for (const TPluginPanelItem& item : items) {
    if (item.SafeBoxOrSess) {
      ShowMessage(u"Error", u"Cannot copy files to Safe Box Group", kMsgError);
      return 0;
    }
  }
  if (!RequestAccessCode(u"Putting record(-s)")) return 0;

  // A secret typed for this upload is gone when it ends, however it ends.
  TScopeExit clearSecret([this] { SetLastSecNote(u""); });
  call.BoxId = FLevels[FLevel].ParentBoxId();
  call.Answers = info != nullptr ? *info : TCopyInfo{};
  call.InterRequested = call.Answers.InterCopy;
  call.ItemCount = items.size();
  call.SrcPath = srcPath;
  call.SrcFile = srcFile;
  call.OriginalRecordName = originalRecordName;
  call.OriginalFileName = originalFileName;
  FBroken = false;
  int stored = 0;
  for (std::size_t i = 0; i < items.size() && !call.Stop; ++i) {
    out.Items[i] = PutOne(call, items[i]);
    if (out.Items[i].Done()) ++stored;
  }
  return stored > 0 ? 1 : 0;
}

void TPluginARVPanel::NoteServerError(TItemResult& result) const {
  if (!FARV) return;
  result.ServerText = FARV->GetErrorMsg();
  result.ServerKey = FARV->ErrorKey();
}

std::unique_ptr<TArvObject> TPluginARVPanel::ReadHandedOver(const std::u16string& source) {
  // A file another panel of the plugin wrote is a record's JSON; a file
  // that does not parse as one is an ordinary file of the user.
  std::unique_ptr<TArvObject> handed;
  if (auto bytes = Platform().Files.ReadFile(source, kMaxInterCopyBytes)) {
    try {
      const TJsonValue json = TJsonValue::Parse(std::string_view(bytes->data(), bytes->size()));
      if (json.IsObject()) handed = CreateArvObject(json);
    } catch (const std::exception&) {
      handed.reset();
    }
    if (handed && (handed->ObjType() == arvSafeBox || handed->ObjType() == arvSafeBoxGroup)) handed.reset();
  }
  return handed;
}

bool TPluginARVPanel::StoreFailedStops(const TPutCall& call, const std::u16string& name, bool localFailure,
                                       TItemResult& result) {
  const std::int32_t code = FARV->ErrorCode();
  const std::u16string key = FARV->ErrorKey();
  if (localFailure) {
    result.OwnText = FOSMessage;
    if (!call.Silent) ShowMessage(name, FOSMessage, kMsgError);
    return call.Silent;
  }
  if (code == 413) return call.Silent || ShowMessage(name, u"File is too big. Continue?", kMsgQuestionPlain) != 0;
  const bool askContinue =
      !call.Silent && call.ItemCount >= 2 && key != kKeyAccessCodeInvalid && key != kKeyAccessCodeBanned;
  // No answer of the server's at all (the connection failed): stop when
  // silent, else ask.
  if (!IsHttpStatus(code)) return call.Silent || ShowServerError(name, askContinue, false);
  // Refusals are shown even in a silent single-file transfer.
  if (call.Silent && !(IsRefusal(code) && !call.Multi)) return true;
  if (call.Silent) Plugin().ShowMessageDlg(name, FARV->GetErrorMsg(), kMsgError);
  const bool ok = ShowServerError(name, askContinue, /*silent=*/false);
  return askContinue ? ok : true;
}

bool TPluginARVPanel::AddNewRecord(TPutCall& call, const TPluginPanelItem& item, const TEditedNames& edited,
                                   bool newVersion, std::int32_t& newId, bool& localFailure) {
  const bool editPath = edited.Id > 0;
  std::u16string recordName = !call.OriginalRecordName.empty() ? call.OriginalRecordName
                              : editPath                       ? edited.Name
                                                               : item.FileName;
  bool fileNameGiven = !call.OriginalFileName.empty() || (editPath && !edited.FileName.empty());
  std::u16string fileName = !call.OriginalFileName.empty() ? call.OriginalFileName
                            : fileNameGiven                 ? edited.FileName
                                                            : recordName;
  // A name the box lists for a record stored under another name (a file
  // record shown with its stored file's extension) means that record: the
  // copy meets it, and the clash is asked about.
  if (!editPath && call.OriginalRecordName.empty()) {
    const TArvObject* named = FLevels[FLevel].ObjectNamed(item.FileName);
    const auto* file = dynamic_cast<const TArvFile*>(named);
    if (file != nullptr && IsFileKind(named->ObjType()) && named->Name() != item.FileName) {
      recordName = named->Name();
      fileName = file->Filename().empty() ? recordName : file->Filename();
      fileNameGiven = true;
    }
  }
  if (editPath) {
    recordName = BuildVersionedName(recordName, call.Version);
    fileName = fileNameGiven ? BuildVersionedName(fileName, call.Version) : recordName;
  }
  // The password of the new record: the last secret note, or asked.
  TSecureText password;
  if (FCurrentSession && FCurrentSession->FilesWithPasswords()) {
    const bool certificate = IsCertificateFile(recordName);
    TSecureText answer;
    const auto ask = [&] {
      return certificate ? AskCertificatePassword(recordName, answer) : AskFilePassword(recordName, answer);
    };
    if (!FLastSecNote.empty()) {
      password = FLastSecNote;
      if (editPath && ask()) {
        password = answer;
        SetLastSecNote(View(answer));
      }
    } else if (ask()) {
      password = answer;
    }
    WipeString(answer);
  }
  bool added = false, shortened = false;
  int versionAttempts = 0;
  for (;;) {
    if (!call.Silent) Progress(FSrcFilename, FDestFilename, 0);
    if (FBroken) break;
    added = AddOneRecord(call.Mode, call.BoxId, FSrcFilename, recordName, fileName, password, true, newId);
    if (added) {
      if (!call.Silent) Progress(FSrcFilename, FDestFilename, 100);
      break;
    }
    // Created, but its content did not arrive: the half record goes again.
    if (newId > 0) break;
    if (!FOSMessage.empty()) {
      localFailure = true;
      break;
    }
    const std::u16string key = FARV->ErrorKey();
    // Names the server finds too long: shortened once, when that changes them.
    if (EndsWith(key, u"stringtoolong") && !shortened && TruncateNames(recordName, fileName)) {
      shortened = true;
      continue;
    }
    // A clash with an edit's new version: the next version, while it is a
    // new name and the attempts last; then the clash is the user's.
    if (newVersion && EndsWith(key, u".duplicate") && NeedsNewVersion(recordName, call.Version) &&
        ++versionAttempts < kMaxVersionAttempts) {
      const std::u16string next = BuildVersionedName(recordName, call.Version);
      if (next == recordName) break;
      recordName = next;
      fileName = fileNameGiven ? BuildVersionedName(fileName, call.Version) : recordName;
      continue;
    }
    break;
  }
  WipeString(password);
  SetLastSecNote(u"");
  return added;
}

void TPluginARVPanel::RemoveHalfRecord(std::int32_t id) {
  // The record that was created for the content goes again; the report
  // keeps the upload's error, not the delete's.
  const std::int32_t code = FARV->ErrorCode();
  const std::u16string message = FARV->ErrorMsg(), key = FARV->ErrorKey();
  std::unique_ptr<TArvRecord> half;
  try {
    half = FARV->GetRecord(id, /*inclSecretFields=*/false, /*download=*/false);
  } catch (const EArvObjectError&) {
  }
  if (half) FARV->Delete(half.get());
  FARV->SetError(code, message, key);
}

TItemOutcome TPluginARVPanel::OverwriteExisting(TPutCall& call, const TPluginPanelItem& item, std::int32_t id,
                                                const TArvObject* handed, TItemResult& result) {
  std::unique_ptr<TArvRecord> existing;
  try {
    existing = FARV->GetRecord(id, /*inclSecretFields=*/false, /*download=*/false);
  } catch (const EArvObjectError&) {
  }
  if (!existing) {
    if (!call.Silent) ShowServerError(item.FileName, /*askContinue=*/false, /*silent=*/false);
    call.Stop = call.Silent;
    return TItemOutcome::Failed;
  }
  TScopeExit wipe([&] { existing->WipeStrings(); });
  if (!IsFileKind(existing->ObjType())) {
    ShowMessage(u"Error", u"Existing record \"" + item.FileName + u"\" is not File record.\nSkipped.", kMsgError);
    return TItemOutcome::Skipped;
  }
  if (!call.Answers.Overwrite && call.Answers.OverwriteOlderFile) {
    const auto localMs = Platform().Files.ModifiedUnixMs(FSrcFilename);
    if (!localMs || !(existing->ModifiedUTC() < UnixMsToDateTime(*localMs))) return TItemOutcome::Skipped;
  }
  if (!call.Silent) Progress(FSrcFilename, FDestFilename, 0);
  if (FBroken) return TItemOutcome::Aborted;
  // Another panel's record onto an existing file record gives its content;
  // a local file gives its bytes. Only the content changes: the record's
  // other fields (secret ones too) stay as they are.
  const auto* file = handed != nullptr ? dynamic_cast<const TArvFile*>(handed) : nullptr;
  bool updated = false;
  if (handed == nullptr || (file != nullptr && file->Stream() != nullptr))
    updated = UpdateContent(call.Mode, *existing, FSrcFilename, file != nullptr ? file->Stream() : nullptr, true);
  if (updated) {
    if (!call.Silent) Progress(FSrcFilename, FDestFilename, 100);
    return TItemOutcome::Done;
  }
  if (FBroken) return TItemOutcome::Aborted;
  call.Stop = StoreFailedStops(call, item.FileName, !FOSMessage.empty(), result);
  return TItemOutcome::Failed;
}

TItemResult TPluginARVPanel::PutOne(TPutCall& call, const TPluginPanelItem& item) {
  const TLocalPathStyle& style = Platform().Files.PathStyle();
  TItemResult result = TItemResult::Failure(dopSaveRec);
  FSrcFilename = !call.SrcFile.empty() ? call.SrcFile : LocalJoin(style, call.SrcPath, item.FileName);
  FDestFilename = item.FileName;
  FCopySize = item.FileSize > 0 ? static_cast<std::uint64_t>(item.FileSize) : 0;
  FLastPercent = -1;
  FOSMessage.clear();
  if (!call.Answers.Remember) call.Answers.Overwrite = call.Answers.OverwriteOlderFile = call.Answers.Skip = false;

  std::unique_ptr<TArvObject> handed = call.InterRequested ? ReadHandedOver(FSrcFilename) : nullptr;
  result.HandedOverRecord = handed != nullptr;
  TScopeExit wipeHanded([&] {
    if (handed) handed->WipeStrings();
  });
  // The outcome with the server's error as it stands (for the report).
  const auto end = [&](TItemOutcome outcome) {
    result.Outcome = outcome;
    if (outcome == TItemOutcome::Failed) NoteServerError(result);
    return result;
  };

  // The edited file comes back: only the file the edit download wrote,
  // stored under the name of that record.
  TEditedNames edited;
  if (call.EditRequest && !handed && FEditInfo.Id > 0 && SameLocalFile(style, FEditInfo.LocalFile, FSrcFilename)) {
    const TArvObject* named = FLevels[FLevel].ObjectNamed(item.FileName);
    if (named != nullptr && named->Id() == FEditInfo.Id) {
      edited.Id = named->Id();
      edited.Name = named->Name();
      if (const auto* file = dynamic_cast<const TArvFile*>(named)) edited.FileName = file->Filename();
    }
  }
  const bool editPath = edited.Id > 0;
  const bool newVersion =
      editPath && call.Versioning && (call.Version.Type == verNumber || NeedsNewVersion(edited.Name, call.Version));

  bool added = false, failed = false, localFailure = false;
  std::int32_t existingId = 0, newId = 0;
  if (handed) {
    TTransferProgress progress(*this, true);
    if (!call.Silent) Progress(FSrcFilename, FDestFilename, 0);
    added = !FBroken && FARV->Add(call.BoxId, handed.get(), newId, true, &progress);
    if (added && !call.Silent) Progress(FSrcFilename, FDestFilename, 100);
    failed = !added;
  } else if (!editPath || newVersion) {
    added = AddNewRecord(call, item, edited, newVersion, newId, localFailure);
    failed = !added;
  } else {
    // Stored back without a new version: the edited record, in place.
    existingId = FEditInfo.Id;
    call.Answers.Overwrite = true;
  }
  if (editPath) FEditInfo = TEditedInfo{};

  // A failed add: the clash (asked about), or the error (a half record is
  // removed again).
  if (failed && !FBroken) {
    if (!localFailure && IsDuplicateKey(FARV->ErrorKey())) {
      existingId = FARV->RecordId();
      if (!call.Answers.Remember && !AskOverwrite(item.FileName, call.Answers)) {
        call.Stop = true;
        return end(TItemOutcome::Exists);
      }
      if (call.Answers.Skip || (!call.Answers.Overwrite && !call.Answers.OverwriteOlderFile))
        return end(TItemOutcome::Skipped);
    } else {
      call.Stop = StoreFailedStops(call, item.FileName, localFailure, result);
      if (newId > 0) RemoveHalfRecord(newId);
      return end(TItemOutcome::Failed);
    }
  }

  TItemOutcome outcome = added ? TItemOutcome::Done : TItemOutcome::Failed;
  if (!FBroken && existingId > 0 && !added) outcome = OverwriteExisting(call, item, existingId, handed.get(), result);
  if (FBroken || outcome == TItemOutcome::Aborted) {
    FBroken = false;
    result.OwnText = u"Operation has been interrupted";
    call.Stop = call.Silent || ShowMessage(u"Operation has been interrupted", u"Do you really want to cancel it?",
                                           kMsgQuestion) == 0;
    return end(TItemOutcome::Aborted);
  }
  if (outcome != TItemOutcome::Done) return end(outcome);
  RemoveMovedSource(call, item, handed != nullptr, result);
  return result;
}

void TPluginARVPanel::RemoveMovedSource(const TPutCall& call, const TPluginPanelItem& item, bool handedOver,
                                        TItemResult& result) {
  result.Outcome = TItemOutcome::Done;
  // A move deletes the local file once it is stored: only its name goes (the
  // user's file is never overwritten; another link to it keeps its content).
  // A file that stays fails the item, its content intact.
  std::string why;
  if (!call.Move || handedOver || Platform().Files.RemoveFile(FSrcFilename, &why)) return;
  result.Outcome = TItemOutcome::Failed;
  result.FailedAt = dopDeleteRec;
  result.OwnText = u"The local file \"" + FSrcFilename + u"\" could not be deleted: " + Utf8ToUtf16(why) + u".";
  NoteServerError(result);
  // The host only learns that the item failed: a single file is told here
  // why (a multi-file operation has its report line).
  if (!call.Silent || !call.Multi) Plugin().ShowMessageDlg(item.FileName, result.OwnText, kMsgError);
}

}  // namespace arcavel

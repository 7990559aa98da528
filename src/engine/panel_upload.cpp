// The upload engine: local files into the entered box (file records, or
// certificate records for certificate files; records handed over by another
// panel of the plugin as JSON), the edited record updated in place or stored
// as a new version, name clashes, over-long names and failed uploads.
#include <algorithm>

#include "common/local_path.h"
#include "common/scope_guard.h"
#include "common/text.h"
#include "engine/arv_panel.h"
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

int TPluginARVPanel::PutFiles(int mode, const TPluginPanelItemList& items, bool move, const std::u16string& srcPath,
                              const std::u16string& srcFile, const TCopyInfo* info,
                              const std::u16string& originalRecordName, const std::u16string& originalFileName) {
  const TQuietScope quiet(*this, mode);
  const bool silent = (mode & kModeSilent) != 0;
  const bool editRequest = (mode & kModeEdit) != 0;
  const bool multi = (mode & kModeMulti) != 0;
  CheckLoginStatus(silent);
  FCopiedFileExists = false;
  FLastFailure = dopSaveRec;
  FLastFailureText.clear();
  FLastPutParsedRecord = false;
  if (!FARV || items.empty()) return 0;

  // Versioning applies to files coming back from an edit; the session may
  // let the user pick the mode for this upload (kept in the panel's copy).
  if (editRequest && FCurrentSession && FCurrentSession->AllowedVersionTypeChange()) {
    TVersionType chosen = FCurrentSession->VersionType();
    if (AskVersionType(chosen)) {
      FCurrentSession->MutableSettings().VersionType = chosen;
      FCurrentSession->SetModified(false);
    }
  }
  const bool versioning = editRequest && FCurrentSession && FCurrentSession->Versioning();
  TVersionContext version;
  version.Type = versioning ? FCurrentSession->VersionType() : verNone;
  version.Today = LocalToday(Platform().Clock.UnixNowMs());
  version.User = FARV->UserName();
  version.Domain = FARV->Domain();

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
  const std::int32_t boxId = FLevels[FLevel].ParentBoxId();
  const TLocalPathStyle& style = Platform().Files.PathStyle();
  IFiles& files = Platform().Files;
  TCopyInfo answers = info != nullptr ? *info : TCopyInfo{};
  const bool interRequested = answers.InterCopy;
  int count = 0;
  bool stop = false;
  FBroken = false;
  for (const TPluginPanelItem& item : items) {
    if (stop) break;
    FSrcFilename = !srcFile.empty() ? srcFile : LocalJoin(style, srcPath, item.FileName);
    FDestFilename = item.FileName;
    FCopySize = item.FileSize > 0 ? static_cast<std::uint64_t>(item.FileSize) : 0;
    FLastPercent = -1;
    FCopiedFileExists = false;
    FOSMessage.clear();
    if (!answers.Remember) answers.Overwrite = answers.OverwriteOlderFile = answers.Skip = false;

    // A file another panel of the plugin wrote is a record's JSON; a file
    // that does not parse as one is an ordinary file of the user.
    std::unique_ptr<TArvObject> handed;
    if (interRequested) {
      if (auto bytes = files.ReadFile(FSrcFilename, kMaxInterCopyBytes)) {
        try {
          const TJsonValue json = TJsonValue::Parse(std::string_view(bytes->data(), bytes->size()));
          if (json.IsObject()) handed = CreateArvObject(json);
        } catch (const std::exception&) {
          handed.reset();
        }
        if (handed && (handed->ObjType() == arvSafeBox || handed->ObjType() == arvSafeBoxGroup)) handed.reset();
      }
    }
    FLastPutParsedRecord = handed != nullptr;

    // The edited file comes back: only the file the edit download wrote,
    // stored under the name of that record.
    bool editPath = false;
    std::u16string editedName, editedFileName;
    if (editRequest && !handed && FEditInfo.Id > 0 && SameLocalFile(style, FEditInfo.LocalFile, FSrcFilename)) {
      const TArvObject* named = FLevels[FLevel].ObjectNamed(item.FileName);
      if (named != nullptr && named->Id() == FEditInfo.Id) {
        editPath = true;
        editedName = named->Name();
        if (const auto* file = dynamic_cast<const TArvFile*>(named)) editedFileName = file->Filename();
      }
    }
    const bool attempt = editPath && versioning && (version.Type == verNumber || NeedsNewVersion(editedName, version));

    bool added = false, failed = false, localFailure = false;
    std::int32_t existingId = 0;
    std::int32_t newId = 0;
    if (handed) {
      TTransferProgress progress(*this, true);
      if (!silent) Progress(FSrcFilename, FDestFilename, 0);
      added = !FBroken && FARV->Add(boxId, handed.get(), newId, true, &progress);
      if (added && !silent) Progress(FSrcFilename, FDestFilename, 100);
      if (!added) failed = true;
    } else if (!editPath || attempt) {
      std::u16string recordName = !originalRecordName.empty() ? originalRecordName
                                  : editPath                  ? editedName
                                                              : item.FileName;
      bool fileNameGiven = !originalFileName.empty() || (editPath && !editedFileName.empty());
      std::u16string fileName = !originalFileName.empty() ? originalFileName
                                : fileNameGiven           ? editedFileName
                                                          : recordName;
      // A name the box lists for a record stored under another name (a file
      // record shown with its stored file's extension) means that record:
      // the copy meets it, and the clash is asked about.
      if (!editPath && originalRecordName.empty() && !handed) {
        const TArvObject* named = FLevels[FLevel].ObjectNamed(item.FileName);
        const auto* file = dynamic_cast<const TArvFile*>(named);
        if (file != nullptr && IsFileKind(named->ObjType()) && named->Name() != item.FileName) {
          recordName = named->Name();
          fileName = file->Filename().empty() ? recordName : file->Filename();
          fileNameGiven = true;
        }
      }
      if (editPath) {
        recordName = BuildVersionedName(recordName, version);
        fileName = fileNameGiven ? BuildVersionedName(fileName, version) : recordName;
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
      bool shortened = false;
      int versionAttempts = 0;
      for (;;) {
        if (!silent) Progress(FSrcFilename, FDestFilename, 0);
        if (FBroken) break;
        added = AddOneRecord(mode, boxId, FSrcFilename, recordName, fileName, password, true, newId);
        if (added) {
          if (!silent) Progress(FSrcFilename, FDestFilename, 100);
          break;
        }
        if (newId > 0) {
          // Created, but its content did not arrive: the half record goes again.
          break;
        }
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
        if (attempt && EndsWith(key, u".duplicate") && NeedsNewVersion(recordName, version) &&
            ++versionAttempts < kMaxVersionAttempts) {
          const std::u16string next = BuildVersionedName(recordName, version);
          if (next == recordName) break;
          recordName = next;
          fileName = fileNameGiven ? BuildVersionedName(fileName, version) : recordName;
          continue;
        }
        break;
      }
      WipeString(password);
      SetLastSecNote(u"");
      if (!added) failed = true;
    } else {
      // Stored back without a new version: the edited record, in place.
      existingId = FEditInfo.Id;
      answers.Overwrite = true;
    }
    if (editPath) FEditInfo = TEditedInfo{};

    // A failed add: the clash, or the error (a half record is removed again).
    if (failed && !FBroken) {
      const std::int32_t code = FARV->ErrorCode();
      const std::u16string key = FARV->ErrorKey();
      if (!localFailure && IsDuplicateKey(key)) {
        existingId = FARV->RecordId();
        if (!answers.Remember && !AskOverwrite(item.FileName, answers)) {
          FCopiedFileExists = true;
          stop = true;
          continue;
        }
        // Skipped: neither stored nor failed.
        if (answers.Skip || (!answers.Overwrite && !answers.OverwriteOlderFile)) continue;
        failed = false;
      } else {
        if (localFailure) {
          FLastFailureText = FOSMessage;
          if (!silent) ShowMessage(item.FileName, FOSMessage, kMsgError);
          stop = silent;
        } else if (code == 413) {
          stop = silent || ShowMessage(item.FileName, u"File is too big. Continue?", kMsgQuestionPlain) != 0;
        } else if (!IsHttpStatus(code)) {
          stop = silent || ShowServerError(item.FileName,
                                           items.size() >= 2 && key != kKeyAccessCodeInvalid &&
                                               key != kKeyAccessCodeBanned,
                                           false);
        } else if (silent && !(IsRefusal(code) && !multi)) {
          stop = true;
        } else {
          // Refusals are shown even in a silent single-file transfer.
          const bool askContinue =
              !silent && items.size() >= 2 && key != kKeyAccessCodeInvalid && key != kKeyAccessCodeBanned;
          if (silent) Plugin().ShowMessageDlg(item.FileName, FARV->GetErrorMsg(), kMsgError);
          stop = askContinue ? ShowServerError(item.FileName, true, false) : (ShowServerError(item.FileName, false, false), true);
        }
        if (newId > 0) {
          // The record that was created for the content goes again.
          const std::u16string message = FARV->ErrorMsg();
          std::unique_ptr<TArvRecord> half;
          try {
            half = FARV->GetRecord(newId, false, false);
          } catch (const EArvObjectError&) {
          }
          if (half) FARV->Delete(half.get());
          // The report keeps the upload's error, not the delete's.
          FARV->SetError(code, message, key);
        }
        continue;
      }
    }

    // Overwriting an existing record: its content only; its other fields
    // (secret ones too) stay as they are.
    bool updated = false, skipped = false;
    if (!FBroken && existingId > 0 && !added) {
      std::unique_ptr<TArvRecord> existing;
      try {
        existing = FARV->GetRecord(existingId, false, false);
      } catch (const EArvObjectError&) {
      }
      if (!existing) {
        failed = true;
        if (!silent) ShowServerError(item.FileName, false, false);
        stop = silent;
        continue;
      }
      if (!IsFileKind(existing->ObjType())) {
        skipped = true;
        ShowMessage(u"Error", u"Existing record \"" + item.FileName + u"\" is not File record.\nSkipped.", kMsgError);
      } else if (!answers.Overwrite && answers.OverwriteOlderFile) {
        const auto localMs = files.ModifiedUnixMs(FSrcFilename);
        skipped = !localMs || !(existing->ModifiedUTC() < UnixMsToDateTime(*localMs));
      }
      if (!skipped) {
        if (!silent) Progress(FSrcFilename, FDestFilename, 0);
        if (!FBroken) {
          // Another panel's record onto an existing file record gives its
          // content; a local file gives its bytes.
          const auto* file = handed ? dynamic_cast<const TArvFile*>(handed.get()) : nullptr;
          if (!handed || (file != nullptr && file->Stream() != nullptr))
            updated = UpdateContent(mode, *existing, FSrcFilename, file != nullptr ? file->Stream() : nullptr, true);
          if (updated && !silent) Progress(FSrcFilename, FDestFilename, 100);
        }
        if (!updated && !FBroken) {
          failed = true;
          const std::int32_t code = FARV->ErrorCode();
          const std::u16string key = FARV->ErrorKey();
          if (!FOSMessage.empty()) {
            FLastFailureText = FOSMessage;
            if (!silent) ShowMessage(item.FileName, FOSMessage, kMsgError);
            stop = silent;
          } else if (code == 413) {
            stop = silent || ShowMessage(item.FileName, u"File is too big. Continue?", kMsgQuestionPlain) != 0;
          } else if (silent && !(IsRefusal(code) && !multi)) {
            stop = true;
          } else {
            const bool askContinue =
                !silent && items.size() >= 2 && key != kKeyAccessCodeInvalid && key != kKeyAccessCodeBanned;
            if (silent) Plugin().ShowMessageDlg(item.FileName, FARV->GetErrorMsg(), kMsgError);
            stop = askContinue ? ShowServerError(item.FileName, true, false)
                               : (ShowServerError(item.FileName, false, false), true);
          }
        }
      }
      existing->WipeStrings();
    }
    if (handed) handed->WipeStrings();

    if (FBroken) {
      FBroken = false;
      FLastFailureText = u"Operation has been interrupted";
      stop = silent ||
             ShowMessage(u"Operation has been interrupted", u"Do you really want to cancel it?", kMsgQuestion) == 0;
      continue;
    }
    if (added || updated) {
      ++count;
      // A move deletes the local file once it is stored: only its name goes
      // (the user's file is never overwritten; another link to it keeps its
      // content). A file that stays fails the item, its content intact.
      std::string why;
      if (move && !handed && !files.RemoveFile(FSrcFilename, &why)) {
        --count;
        FLastFailure = dopDeleteRec;
        FLastFailureText = u"The local file \"" + FSrcFilename + u"\" could not be deleted: " + Utf8ToUtf16(why) + u".";
        // The host only learns that the item failed: a single file is told
        // here why (a multi-file operation has its report line).
        if (!silent || !multi) Plugin().ShowMessageDlg(item.FileName, FLastFailureText, kMsgError);
      }
    }
    (void)skipped;
  }
  SetLastSecNote(u"");
  return count > 0 ? 1 : 0;
}

}  // namespace arcavel

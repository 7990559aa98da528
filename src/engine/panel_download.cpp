// The download engine: records of the entered box to local files, streamed
// into a temporary file beside the target that takes the target's place only
// when complete; view and edit copies; moves; the wipe of temporary copies.
#include <algorithm>

#include "common/text.h"
#include "engine/arv_panel.h"
#include "engine/transfer_progress.h"
#include "model/account.h"
#include "model/file_record.h"

namespace arcavel {
namespace {

bool IsFileKind(TArvObjectType kind) { return kind == arvFile || kind == arvCertificate; }
bool IsAccountKind(TArvObjectType kind) { return kind == arvAccount || kind == arvAccountSec; }

// A sink that remembers whether the local file refused bytes, so that a
// failed write is told apart from a failed read of the server.
class TWatchedSink final : public IBodySink {
 public:
  explicit TWatchedSink(IFileSink& sink) : FSink(sink) {}
  bool Write(const char* data, std::size_t n) override {
    if (FSink.Write(data, n)) return true;
    FFailed = true;
    return false;
  }
  bool Failed() const { return FFailed; }

 private:
  IFileSink& FSink;
  bool FFailed = false;
};

}  // namespace

bool TPluginARVPanel::TransferAdvanced(std::uint64_t done) {
  if (FCopySize > 0) {
    const std::uint64_t share = std::min<std::uint64_t>(done, FCopySize) * 100 / FCopySize;
    const int percent = static_cast<int>(share);
    if (percent != FLastPercent) {
      FLastPercent = percent;
      Progress(FSrcFilename, FDestFilename, percent);
    }
  }
  return !FBroken;
}

std::unique_ptr<TArvRecord> TPluginARVPanel::ReadRecord(std::int32_t id, bool silent, bool withContent) {
  if (!FARV) return nullptr;
  std::unique_ptr<TArvRecord> record;
  try {
    record = FARV->GetRecord(id, true, withContent);
  } catch (const EArvObjectError&) {
    record.reset();
  }
  if (!record) ShowServerError(u"ARV", false, silent);
  return record;
}

void TPluginARVPanel::SetLastSecNote(std::u16string_view value) {
  WipeString(FLastSecNote);
  FLastSecNote.assign(value.begin(), value.end());
  if (FLastSecNote.empty() && !FFindFiles && !FKeepClipboard) Platform().Clipboard.Clear(true);
}

bool TPluginARVPanel::CopyPasswordToClipboard(const TArvObject& record) {
  TSecureText secret;
  if (const auto* account = dynamic_cast<const TArvAccountCommon*>(&record)) {
    secret.assign(account->Password().begin(), account->Password().end());
  } else if (const auto* certificate = dynamic_cast<const TArvCertificate*>(&record)) {
    secret.assign(certificate->FilePassword().begin(), certificate->FilePassword().end());
  } else if (record.ObjType() == arvFile) {
    const auto& note = static_cast<const TArvRecord&>(record).SecNote();
    secret.assign(note.begin(), note.end());
  } else {
    return false;
  }
  // Nothing to copy is no failure (a file without a secret note).
  if (secret.empty()) return true;
  const bool copied = Platform().Clipboard.SetText(View(secret), true);
  WipeString(secret);
  return copied;
}

bool TPluginARVPanel::CopySecNoteToClipboard(const TArvObject& record) {
  if (!IsFileKind(record.ObjType())) return false;
  std::u16string_view note = static_cast<const TArvRecord&>(record).SecNote();
  while (!note.empty() && note.front() <= u' ') note.remove_prefix(1);
  while (!note.empty() && note.back() <= u' ') note.remove_suffix(1);
  if (note.empty()) return false;
  SetLastSecNote(note);
  return Platform().Clipboard.SetText(View(FLastSecNote), true);
}

bool TPluginARVPanel::TransliterateFile(const std::u16string& path) {
  IFiles& files = Platform().Files;
  if (!files.Exists(path)) return false;
  return files.OverwriteInPlace(path, 0x55);
}

bool TPluginARVPanel::GetFiles(int mode, const TPluginPanelItemList& items, bool move, const std::u16string& destPath,
                               const std::u16string& destFile, const TCopyInfo* info, bool encrypt) {
  const TQuietScope quiet(*this, mode);
  const bool silent = (mode & kModeSilent) != 0;
  const bool edit = (mode & kModeEdit) != 0;
  const bool viewOrEdit = silent && (mode & (kModeViewEdit | kModeEdit)) != 0;
  const bool inter = info != nullptr && info->InterCopy;
  // In a transfer of many files the sign-in is looked at once: every
  // request recovers a lost sign-in by itself.
  if ((mode & kModeMulti) == 0 || !FSignInCheckedInTransfer) {
    CheckLoginStatus(silent);
    FSignInCheckedInTransfer = (mode & kModeMulti) != 0;
  }
  FEditInfo = TEditedInfo{};
  FCopiedFileExists = false;
  FLastFailure = dopReadRec;
  FLastFailureText.clear();
  if (items.empty() || !FARV) return false;

  // A silent request (the host's own copy, view or edit) looks at the first
  // record before anything else; its content is not read here.
  if (silent && !viewOrEdit && !inter) {
    // The host copying what its panel shows: the listing told each record's
    // kind, and each record is read once, below.
    if (!IsFileKind(items.front().ArvObjType)) return false;
  } else if (silent) {
    if (viewOrEdit && !RequestAccessCode(u"Editing record")) return false;
    std::unique_ptr<TArvRecord> first;
    try {
      first = FARV->GetRecord(items.front().ArvObjId, false, false);
    } catch (const EArvObjectError&) {
    }
    if (!first) return false;
    if (viewOrEdit && !IsFileKind(first->ObjType())) {
      if (first->ObjType() != arvSafeBox && first->ObjType() != arvSafeBoxGroup) ShowRecordDialog(0, *first, 0);
      return false;
    }
    if (!viewOrEdit && !inter && !IsFileKind(first->ObjType())) return false;
  }

  TCopyInfo answers = info != nullptr ? *info : TCopyInfo{};
  if (FLevel == fslSessions) return false;
  if (FLevel == fslRoot || AmInBoxGroup()) {
    ShowMessage(u"Error", FLevel == fslRoot ? u"Cannot copy from Root" : u"Cannot copy from Safe Box Group", kMsgError);
    return false;
  }

  // One account asked for by the user: its password goes to the clipboard.
  if (items.size() == 1 && !silent && !inter && IsAccountKind(items.front().ArvObjType)) {
    if (RequestAccessCode(u"Search record")) {
      if (auto record = ReadRecord(items.front().ArvObjId, false, false)) {
        if (CopyPasswordToClipboard(*record) && (!FCurrentSession || FCurrentSession->ClipCopyMessage()))
          ShowMessage(u"Information", u"The password was copied to clipboard", kMsgInformation);
        record->WipeStrings();
      }
    }
    return false;
  }

  for (const TPluginPanelItem& item : items) {
    if (item.SafeBoxOrSess) {
      ShowMessage(u"Error", u"Folders are not allowed in copying from secure box", kMsgError);
      return false;
    }
    if (!inter && !IsFileKind(item.ArvObjType)) {
      ShowMessage(u"Error", u"Only files or certificates are allowed for copy", kMsgError);
      return false;
    }
  }
  if (!silent &&
      !ConfirmGetFiles(destPath, items.size() == 1 ? items.front().FileName : u"", items.size(), move))
    return false;

  const TLocalPathStyle& style = Platform().Files.PathStyle();
  IFiles& files = Platform().Files;
  FBroken = false;
  bool allDone = true;
  for (const TPluginPanelItem& item : items) {
    FSrcFilename = item.FileName;
    FDestFilename = item.FileName;
    FCopySize = item.FileSize > 0 ? static_cast<std::uint64_t>(item.FileSize) : 0;
    FLastPercent = -1;
    bool readFailed = false, writeFailed = false, written = false;
    if (!answers.Remember) answers.Overwrite = answers.OverwriteOlderFile = answers.Skip = false;
    if (!silent) Progress(FSrcFilename, FDestFilename, 0);

    std::unique_ptr<TArvRecord> record;
    if (!FBroken && inter) {
      // Another panel of the plugin takes the record whole, as JSON text.
      record = ReadRecord(item.ArvObjId, true, true);
      if (!record) {
        readFailed = true;
      } else {
        const std::u16string target = !destFile.empty() ? destFile : LocalJoin(style, destPath, item.FileName);
        TSecureString json = record->SaveTo(false, true).ToCompactText();
        std::string why;
        if (files.WriteFile(target, View(json), &why, true)) {
          written = true;
        } else {
          writeFailed = true;
          FOSMessage = Utf8ToUtf16(why);
        }
        WipeString(json);
      }
    } else if (!FBroken) {
      // A file or certificate with its secret fields, from one read.
      record = FARV->GetRecordWithSecrets(item.ArvObjId);
      if (!record) ShowServerError(u"ARV", false, true);
      auto* file = dynamic_cast<TArvFile*>(record.get());
      if (file == nullptr || !IsFileKind(record->ObjType())) {
        readFailed = true;
      } else {
        const std::u16string target = file->BuildPath(style, destPath, destFile);
        bool overwrite = true;
        const bool existed = files.Exists(target);
        if (existed && !edit) {
          if (!answers.Remember && !AskOverwrite(item.FileName, answers)) {
            FCopiedFileExists = true;
            record->WipeStrings();
            return false;
          }
          overwrite = answers.Overwrite;
        }
        bool newer = false;
        if (!overwrite && answers.OverwriteOlderFile) {
          const auto targetMs = files.ModifiedUnixMs(target);
          newer = !targetMs || record->ModifiedUTC() > UnixMsToDateTime(*targetMs);
        }
        if (!answers.Skip && (overwrite || newer)) {
          if (edit && FCurrentSession && FCurrentSession->FilesWithPasswords()) {
            const bool copied = record->ObjType() == arvCertificate ? CopyPasswordToClipboard(*record)
                                                                    : CopySecNoteToClipboard(*record);
            if (copied && FCurrentSession->ClipCopyMessage())
              Plugin().ShowMessageDlg(u"Information", u"The password was copied to clipboard", kMsgInformation);
          }
          std::string why;
          // A new file of a copy of many reaches the disk with the others at
          // the transfer's end; a file replaced, or one whose record leaves
          // the box next, is on the disk before anything else happens.
          const bool syncLater = (mode & kModeMulti) != 0 && !move && !existed;
          auto sink = files.CreateSink(target, TSinkOptions{true, true, Plugin().InTemporary(target), syncLater}, &why);
          if (!sink) {
            writeFailed = true;
            FOSMessage = Utf8ToUtf16(why);
          } else {
            TWatchedSink watched(*sink);
            TTransferProgress progress(*this, false);
            // The size the listing gave is the file's: an answer of any
            // other length fails the item and leaves nothing.
            std::int64_t listedBytes = -1;
            if (const auto* listed = dynamic_cast<const TArvFile*>(FLevels[FLevel].ObjectOf(item.ArvObjId)))
              if (listed->FileSizeApprox() > 0) listedBytes = listed->FileSizeApprox();
            if (!FARV->DownloadFile(file, nullptr, &progress, &watched, listedBytes)) {
              if (watched.Failed()) {
                writeFailed = true;
                FOSMessage = u"The file \"" + target + u"\" could not be written.";
              } else {
                readFailed = true;
              }
            } else if (!sink->Commit(&why)) {
              writeFailed = true;
              FOSMessage = Utf8ToUtf16(why);
            } else {
              written = true;
              if (edit) FEditInfo = TEditedInfo{record->Id(), record->ModifiedUTC(), target};
              std::uint32_t error = 0;
              if (encrypt && Plugin().InTemporary(target) &&
                  files.EncryptInPlace(target, &error) == TEncryptResult::Failed)
                Plugin().ShowMessageDlg(u"Encrypting",
                                        u"Encryption of temporary file \"" + target + u"\" failed (error #" +
                                            IntToStr(error) +
                                            u").\r\n\r\nUncheck encrypting in the Session Configuration dialog or "
                                            u"properly set up EFS on Windows.",
                                        kMsgInformation);
            }
          }
        }
      }
    }
    if (!FBroken && !readFailed && !writeFailed && !silent) Progress(FSrcFilename, FDestFilename, 100);

    bool stop = false;
    if (FBroken) {
      // The user's abort: the item is not done.
      FBroken = false;
      allDone = false;
      FLastFailureText = u"Operation has been interrupted";
      stop = silent || ShowMessage(u"Operation has been interrupted", u"Do you really want to cancel it?",
                                   kMsgQuestion) == 0;
    } else if (readFailed) {
      allDone = false;
      FLastFailure = dopReadRec;
      if (silent) {
        LogFailure(item.FileName, FARV->GetErrorMsg());
        stop = true;
      } else if (FARV->ErrorKey() == kKeyAccessCodeInvalid || FARV->ErrorKey() == kKeyAccessCodeBanned) {
        ShowServerError(item.FileName, false, false);
        stop = true;
      } else {
        stop = ShowServerError(item.FileName, true, false);
      }
    } else if (writeFailed) {
      allDone = false;
      FLastFailure = dopSaveRec;
      FLastFailureText = FOSMessage;
      std::u16string text = FOSMessage;
      std::replace(text.begin(), text.end(), u'\r', u'\n');
      ShowMessage(item.FileName, text, kMsgError);
      stop = true;
    } else if (move && !inter && written) {
      // The record leaves the box right after its own file was written; a
      // record that stays (the delete failed) fails the item and its file
      // is kept. A skipped record is never deleted.
      if (!FARV->Delete(record.get())) {
        allDone = false;
        FLastFailure = dopMoveDelRec;
        stop = silent || ShowServerError(item.FileName, items.size() > 1, false);
      }
    }
    if (record) record->WipeStrings();
    if (stop) return false;
  }
  return allDone;
}

}  // namespace arcavel

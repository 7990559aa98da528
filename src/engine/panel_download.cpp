// The download engine: records of the entered box to local files, streamed
// into a temporary file beside the target that takes the target's place only
// when complete; view and edit copies; moves; the wipe of temporary copies.
#include <algorithm>

#include "common/scope_guard.h"
#include "common/text.h"
#include "engine/arv_panel.h"
#include "engine/transfer_result.h"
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

// What one call of GetFiles works with, item after item.
struct TPluginARVPanel::TGetCall {
  int Mode = 0;
  bool Silent = false, Edit = false, Inter = false, Move = false, Encrypt = false;
  std::size_t ItemCount = 0;
  std::u16string DestPath, DestFile;
  TCopyInfo Answers;
  bool Stop = false;  // no further item
};

bool TPluginARVPanel::GetFiles(int mode, const TPluginPanelItemList& items, bool move, const std::u16string& destPath,
                               const std::u16string& destFile, const TCopyInfo* info, bool encrypt,
                               TTransferResult* results) {
  const TQuietScope quiet(*this, mode);
  TResultsScope scope(*this, results, items.size(), dopReadRec);
  TTransferResult& out = scope.Out;
  TGetCall call;
  call.Mode = mode;
  call.Silent = (mode & kModeSilent) != 0;
  call.Edit = (mode & kModeEdit) != 0;
  call.Inter = info != nullptr && info->InterCopy;
  call.Move = move;
  call.Encrypt = encrypt;
  call.ItemCount = items.size();
  call.DestPath = destPath;
  call.DestFile = destFile;
  call.Answers = info != nullptr ? *info : TCopyInfo{};
  // In a transfer of many files the sign-in is looked at once: every
  // request recovers a lost sign-in by itself.
  if ((mode & kModeMulti) == 0 || !FSignInCheckedInTransfer) {
    CheckLoginStatus(call.Silent);
    FSignInCheckedInTransfer = (mode & kModeMulti) != 0;
  }
  FEditInfo = TEditedInfo{};
  if (items.empty() || !FARV) return false;
  if (!MayGet(call, items)) return false;

  FBroken = false;
  bool allDone = true;
  for (std::size_t i = 0; i < items.size(); ++i) {
    out.Items[i] = GetOne(call, items[i]);
    if (!out.Items[i].Done()) allDone = false;
    if (call.Stop) return false;
  }
  return allDone;
}

bool TPluginARVPanel::MayGet(const TGetCall& call, const TPluginPanelItemList& items) {
  const bool viewOrEdit = call.Silent && (call.Mode & (kModeViewEdit | kModeEdit)) != 0;
  // A silent request (the host's own copy, view or edit) looks at the first
  // record before anything else; its content is not read here.
  if (call.Silent && !viewOrEdit && !call.Inter) {
    // The host copying what its panel shows: the listing told each record's
    // kind, and each record is read once, below.
    if (!IsFileKind(items.front().ArvObjType)) return false;
  } else if (call.Silent) {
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
    if (!viewOrEdit && !call.Inter && !IsFileKind(first->ObjType())) return false;
  }

  if (FLevel == fslSessions) return false;
  if (FLevel == fslRoot || AmInBoxGroup()) {
    ShowMessage(u"Error", FLevel == fslRoot ? u"Cannot copy from Root" : u"Cannot copy from Safe Box Group", kMsgError);
    return false;
  }

  // One account asked for by the user: its password goes to the clipboard.
  if (items.size() == 1 && !call.Silent && !call.Inter && IsAccountKind(items.front().ArvObjType)) {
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
    if (!call.Inter && !IsFileKind(item.ArvObjType)) {
      ShowMessage(u"Error", u"Only files or certificates are allowed for copy", kMsgError);
      return false;
    }
  }
  return call.Silent ||
         ConfirmGetFiles(call.DestPath, items.size() == 1 ? items.front().FileName : u"", items.size(), call.Move);
}

TPluginARVPanel::TGetStep TPluginARVPanel::WriteHandOver(const TGetCall& call, const TPluginPanelItem& item,
                                                         std::unique_ptr<TArvRecord>& record) {
  // Another panel of the plugin takes the record whole, as JSON text.
  record = ReadRecord(item.ArvObjId, /*silent=*/true, /*withContent=*/true);
  if (!record) return TGetStep::ReadFailed;
  const std::u16string target =
      !call.DestFile.empty() ? call.DestFile : LocalJoin(Platform().Files.PathStyle(), call.DestPath, item.FileName);
  TSecureString json = record->SaveTo(/*update=*/false, /*fileContent=*/true).ToCompactText();
  std::string why;
  const bool written = Platform().Files.WriteFile(target, View(json), &why, true);
  WipeString(json);
  if (written) return TGetStep::Written;
  FOSMessage = Utf8ToUtf16(why);
  return TGetStep::WriteFailed;
}

TPluginARVPanel::TGetStep TPluginARVPanel::Download(TGetCall& call, const TPluginPanelItem& item,
                                                    std::unique_ptr<TArvRecord>& record) {
  IFiles& files = Platform().Files;
  // A file or certificate with its secret fields, from one read.
  record = FARV->GetRecordWithSecrets(item.ArvObjId);
  if (!record) ShowServerError(u"ARV", /*askContinue=*/false, /*silent=*/true);
  auto* file = dynamic_cast<TArvFile*>(record.get());
  if (file == nullptr || !IsFileKind(record->ObjType())) return TGetStep::ReadFailed;
  const std::u16string target = file->BuildPath(files.PathStyle(), call.DestPath, call.DestFile);
  bool overwrite = true;
  const bool existed = files.Exists(target);
  if (existed && !call.Edit) {
    if (!call.Answers.Remember && !AskOverwrite(item.FileName, call.Answers)) return TGetStep::Exists;
    overwrite = call.Answers.Overwrite;
  }
  bool newer = false;
  if (!overwrite && call.Answers.OverwriteOlderFile) {
    const auto targetMs = files.ModifiedUnixMs(target);
    newer = !targetMs || record->ModifiedUTC() > UnixMsToDateTime(*targetMs);
  }
  if (call.Answers.Skip || (!overwrite && !newer)) return TGetStep::Left;
  if (call.Edit && FCurrentSession && FCurrentSession->FilesWithPasswords()) {
    const bool copied = record->ObjType() == arvCertificate ? CopyPasswordToClipboard(*record)
                                                            : CopySecNoteToClipboard(*record);
    if (copied && FCurrentSession->ClipCopyMessage())
      Plugin().ShowMessageDlg(u"Information", u"The password was copied to clipboard", kMsgInformation);
  }
  std::string why;
  // A new file of a copy of many reaches the disk with the others at the
  // transfer's end; a file replaced, or one whose record leaves the box
  // next, is on the disk before anything else happens.
  const bool syncLater = (call.Mode & kModeMulti) != 0 && !call.Move && !existed;
  const TSinkOptions options{/*Secret=*/true, /*ReplaceExisting=*/true, /*PrivateFile=*/Plugin().InTemporary(target),
                             syncLater};
  auto sink = files.CreateSink(target, options, &why);
  if (!sink) {
    FOSMessage = Utf8ToUtf16(why);
    return TGetStep::WriteFailed;
  }
  TWatchedSink watched(*sink);
  TTransferProgress progress(*this, false);
  // The size the listing gave is the file's: an answer of any other length
  // fails the item and leaves nothing.
  std::int64_t listedBytes = -1;
  if (const auto* listed = dynamic_cast<const TArvFile*>(FLevels[FLevel].ObjectOf(item.ArvObjId)))
    if (listed->FileSizeApprox() > 0) listedBytes = listed->FileSizeApprox();
  if (!FARV->DownloadFile(file, nullptr, &progress, &watched, listedBytes)) {
    if (!watched.Failed()) return TGetStep::ReadFailed;
    FOSMessage = u"The file \"" + target + u"\" could not be written.";
    return TGetStep::WriteFailed;
  }
  if (!sink->Commit(&why)) {
    FOSMessage = Utf8ToUtf16(why);
    return TGetStep::WriteFailed;
  }
  if (call.Edit) FEditInfo = TEditedInfo{record->Id(), record->ModifiedUTC(), target};
  std::uint32_t error = 0;
  if (call.Encrypt && Plugin().InTemporary(target) && files.EncryptInPlace(target, &error) == TEncryptResult::Failed)
    Plugin().ShowMessageDlg(u"Encrypting",
                            u"Encryption of temporary file \"" + target + u"\" failed (error #" + IntToStr(error) +
                                u").\r\n\r\nUncheck encrypting in the Session Configuration dialog or properly set "
                                u"up EFS on Windows.",
                            kMsgInformation);
  return TGetStep::Written;
}

TItemResult TPluginARVPanel::GetOne(TGetCall& call, const TPluginPanelItem& item) {
  FSrcFilename = item.FileName;
  FDestFilename = item.FileName;
  FCopySize = item.FileSize > 0 ? static_cast<std::uint64_t>(item.FileSize) : 0;
  FLastPercent = -1;
  if (!call.Answers.Remember) call.Answers.Overwrite = call.Answers.OverwriteOlderFile = call.Answers.Skip = false;
  if (!call.Silent) Progress(FSrcFilename, FDestFilename, 0);

  TItemResult result = TItemResult::Failure(dopReadRec);
  std::unique_ptr<TArvRecord> record;
  TScopeExit wipe([&] {
    if (record) record->WipeStrings();
  });
  // The outcome with the server's error as it stands (for the report).
  const auto end = [&](TItemOutcome outcome) {
    result.Outcome = outcome;
    if (outcome != TItemOutcome::Done) NoteServerError(result);
    return result;
  };
  TGetStep step = TGetStep::Left;
  if (!FBroken) step = call.Inter ? WriteHandOver(call, item, record) : Download(call, item, record);
  if (step == TGetStep::Exists) {
    call.Stop = true;
    return end(TItemOutcome::Exists);
  }
  const bool readFailed = step == TGetStep::ReadFailed, writeFailed = step == TGetStep::WriteFailed;
  if (!FBroken && !readFailed && !writeFailed && !call.Silent) Progress(FSrcFilename, FDestFilename, 100);

  if (FBroken) {
    // The user's abort: the item is not done.
    FBroken = false;
    result.OwnText = u"Operation has been interrupted";
    call.Stop = call.Silent || ShowMessage(u"Operation has been interrupted", u"Do you really want to cancel it?",
                                           kMsgQuestion) == 0;
    return end(TItemOutcome::Aborted);
  }
  if (readFailed) {
    if (call.Silent) {
      LogFailure(item.FileName, FARV->GetErrorMsg());
      call.Stop = true;
    } else if (FARV->ErrorKey() == kKeyAccessCodeInvalid || FARV->ErrorKey() == kKeyAccessCodeBanned) {
      ShowServerError(item.FileName, /*askContinue=*/false, /*silent=*/false);
      call.Stop = true;
    } else {
      call.Stop = ShowServerError(item.FileName, /*askContinue=*/true, /*silent=*/false);
    }
    return end(TItemOutcome::Failed);
  }
  if (writeFailed) {
    result.FailedAt = dopSaveRec;
    result.OwnText = FOSMessage;
    std::u16string text = FOSMessage;
    std::replace(text.begin(), text.end(), u'\r', u'\n');
    ShowMessage(item.FileName, text, kMsgError);
    call.Stop = true;
    return end(TItemOutcome::Failed);
  }
  // The record leaves the box right after its own file was written; a
  // record that stays (the delete failed) fails the item and its file is
  // kept. A record left alone is never deleted.
  if (call.Move && !call.Inter && step == TGetStep::Written && !FARV->Delete(record.get())) {
    result.FailedAt = dopMoveDelRec;
    call.Stop = call.Silent || ShowServerError(item.FileName, call.ItemCount > 1, false);
    return end(TItemOutcome::Failed);
  }
  return end(TItemOutcome::Done);
}

}  // namespace arcavel

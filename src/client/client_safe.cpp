// TArvClient: safe boxes, records and file content (see client.h).
#include <algorithm>
#include <set>

#include "client/client.h"
#include "common/scope_guard.h"
#include "common/text.h"
#include "model/account.h"
#include "model/file_record.h"
#include "model/object_factory.h"

namespace arcavel {
namespace {

// Throws for a null object. Every check below starts with this one.
void CheckObjectAssigned(const TArvObject* obj) {
  if (obj == nullptr) throw EArvObjectError("Object is nil");
}

// Rejects a null object and any id of zero or below.
void CheckObjectId(const TArvObject* obj) {
  CheckObjectAssigned(obj);
  if (obj->Id() <= 0) throw EArvObjectError("Object.Id = 0");
}

// Accepts only plain or secret accounts; any other kind throws.
void CheckAccountObject(const TArvObject* obj) {
  CheckObjectAssigned(obj);
  if (obj->ObjType() != arvAccount && obj->ObjType() != arvAccountSec)
    throw EArvObjectError("Object must be Account or Secret Account");
}

// True for safe boxes and box groups. obj must not be null.
bool IsBox(const TArvObject* obj) { return obj->ObjType() == arvSafeBox || obj->ObjType() == arvSafeBoxGroup; }

// Collects a download into a buffer (used when no other destination is given).
class TBufferSink final : public IBodySink {
 public:
  // Holds a reference, so the target buffer must outlive the sink. Write always appends and never
  // reports failure.
  explicit TBufferSink(TSecureBytes& target) : FTarget(target) {}
  bool Write(const char* data, std::size_t n) override {
    FTarget.append(data, n);
    return true;
  }

 private:
  TSecureBytes& FTarget;
};

// Serves content from a buffer as an upload source.
class TBufferSource final : public IBodySource {
 public:
  // Keeps a reference to the content plus a read offset. Read copies at most n bytes from the
  // offset and returns 0 once the end is reached. FOffset only grows by what was copied, so it
  // never passes the size and the subtraction cannot wrap. Rewind resets the offset so the same
  // content can be sent again.
  explicit TBufferSource(const TSecureBytes& content) : FContent(content) {}
  std::uint64_t Size() const override { return FContent.size(); }
  std::size_t Read(char* buffer, std::size_t n) override {
    const std::size_t got = std::min(n, FContent.size() - FOffset);
    FContent.copy(buffer, got, FOffset);
    FOffset += got;
    return got;
  }
  void Rewind() override { FOffset = 0; }

 private:
  const TSecureBytes& FContent;
  std::size_t FOffset = 0;
};

}  // namespace

namespace {

// The one object of an answer as the kind T ("Invalid class typecast"
// otherwise); null when the answer holds none.
template <typename T>
std::unique_ptr<T> TypedObject(std::string_view body, std::u16string_view objectName) {
  // Builds the object from the answer and returns null when the answer holds none. Ownership moves
  // to the typed pointer only after dynamic_cast succeeds. If the cast fails, obj still owns the
  // object and frees it while the exception unwinds.
  std::unique_ptr<TArvObject> obj = CreateObjectFromBody(body, objectName, false);
  if (!obj) return nullptr;
  auto* typed = dynamic_cast<T*>(obj.get());
  if (typed == nullptr) throw EArvObjectError("Invalid class typecast");
  obj.release();
  return std::unique_ptr<T>(typed);
}

}  // namespace

// The list is cleared first, and id 0 is accepted here, unlike GetSafeBox. The index moves on only
// when nothing was deleted at i. Children of an expanded group are appended to the end of the
// list, so the same loop later visits them and expands nested groups in turn. A failed inner
// request returns false and leaves a partly filled list.
bool TArvClient::GetSafeBoxes(std::int32_t boxId, TArvList& list, bool expandAll, bool includeGroupBoxes) {
  list.Clear();
  return Guarded([&] {
    if (boxId < 0) throw EArvObjectError("The safe box has no valid id from the server");
    TSecureBytes response;
    TRequestSpec spec;
    spec.Path = GetSafeBoxesPath(boxId);
    if (!Request(spec, response)) return false;
    AddObjects(list, View(response), u"safeboxes", true, false);
    // A group is expanded once: a group that (directly or not) contains
    // itself cannot make the walk endless.
    std::set<std::int32_t> expanded;
    for (int i = 0; i < list.Count();) {
      TArvObject* obj = list.At(i);
      // The box that was asked for is dropped wherever it appears, also when it comes back as a
      // group's child. For example, with boxId 7, [7, 3, 5] becomes [3, 5], and i stays 0 so 3 is
      // looked at next.
      if (obj->Id() == boxId) {
        list.Delete(i);
        continue;
      }
      // With expandAll, a group stays in the list and its children are added after it. Without
      // expandAll, groups are kept only when includeGroupBoxes is set.
      if (obj->ObjType() == arvSafeBoxGroup) {
        if (expandAll) {
          if (expanded.insert(obj->Id()).second) {
            TRequestSpec inner;
            inner.Path = GetSafeBoxesPath(obj->Id());
            inner.ClearErrorFirst = false;
            TSecureBytes body;
            if (!Request(inner, body)) return false;
            TArvList found;
            AddObjects(found, View(body), u"safeboxes", true, false);
            while (found.Count() > 0) {
              std::unique_ptr<TArvObject> child = found.Extract(0);
              // A box already listed (the group itself, or one reached twice) is not added again.
              if (list.FindBy(child->Id()) == nullptr || !IsBox(child.get())) list.Add(std::move(child));
            }
          }
        } else if (!includeGroupBoxes) {
          list.Delete(i);
          continue;
        }
      }
      ++i;
    }
    return true;
  });
}

// Returns null when the id is not positive, when the request fails, or when the answer holds no
// safe box. The result of Guarded is not checked; a null pointer is the only sign of failure.
std::unique_ptr<TArvSafeBox> TArvClient::GetSafeBox(std::int32_t boxId) {
  std::unique_ptr<TArvSafeBox> box;
  Guarded([&] {
    if (boxId <= 0) throw EArvObjectError("The safe box has no valid id from the server");
    TSecureBytes response;
    TRequestSpec spec;
    spec.Path = GetSafeBoxPath(boxId);
    if (!Request(spec, response)) return false;
    box = TypedObject<TArvSafeBox>(View(response), u"safebox");
    return true;
  });
  return box;
}

// The list is cleared first, and getFileSizes only changes the request path.
bool TArvClient::GetRecords(std::int32_t boxId, TArvList& list, bool /*secretFields*/, bool /*download*/,
                            bool getFileSizes) {
  list.Clear();
  return Guarded([&] {
    if (boxId <= 0) throw EArvObjectError("The safe box has no valid id from the server");
    TSecureBytes response;
    TRequestSpec spec;
    spec.Path = GetRecordsPath(boxId, getFileSizes);
    if (!Request(spec, response)) return false;
    AddObjects(list, View(response), u"records", true, false);
    return true;
  });
}

// The first read goes without the access code. Secret fields are read afterwards, only when they
// or a download are asked for.
std::unique_ptr<TArvRecord> TArvClient::GetRecord(std::int32_t recordId, bool inclSecretFields, bool download,
                                                  ITransferMonitor* monitor) {
  std::unique_ptr<TArvRecord> record;
  Guarded([&] {
    // An id the server gave out of range (read as 0) names no record.
    if (recordId <= 0) throw EArvObjectError("The record has no valid id from the server");
    TSecureBytes response;
    TRequestSpec spec;
    spec.Path = GetRecordPath(recordId);
    spec.UseAccessCode = false;
    if (!Request(spec, response)) return false;
    record = TypedObject<TArvRecord>(View(response), u"record");
    return true;
  });
  // If the secret read fails, the record is dropped and null is returned, even though the plain
  // read succeeded.
  if (record && (inclSecretFields || download) && !ReadSecretFields(record.get(), download, monitor)) record.reset();
  return record;
}

// A code already held is enough. Otherwise the callback is asked, and its result is returned even
// when it supplies an empty code; in that case nothing is stored. Without a callback, error 500 is
// set with the translated text and the key.
bool TArvClient::EnsureAccessCode() {
  if (!FAccessCode.empty()) return true;
  if (OnGetAccessCode) {
    TSecureText code;
    const bool ok = OnGetAccessCode(code, false);
    if (ok && !code.empty()) SetAccessCode(View(code));
    WipeString(code);
    return ok;
  }
  // The key tells the callers (the download engine) why.
  std::u16string text;
  TranslateKey(kKeyAccessCodeInvalid, {}, text);
  SetError(500, text, kKeyAccessCodeInvalid);
  return false;
}

// The code is ensured before the request, so the answer comes back with secret fields. For file,
// certificate, card and external-file records, those fields are taken from a second parse of the
// same body. Other kinds go through ReadSecretFields without a download. On any failure the
// record's strings are wiped and null is returned.
std::unique_ptr<TArvRecord> TArvClient::GetRecordWithSecrets(std::int32_t recordId) {
  std::unique_ptr<TArvRecord> record;
  const bool ok = Guarded([&] {
    if (recordId <= 0) throw EArvObjectError("The record has no valid id from the server");
    if (!EnsureAccessCode()) return false;
    TSecureBytes response;
    TRequestSpec spec;
    spec.Path = GetRecordPath(recordId);
    if (!Request(spec, response)) return false;
    record = TypedObject<TArvRecord>(View(response), u"record");
    if (!record) return true;
    const TArvObjectType kind = record->ObjType();
    // The answer read with the code holds the secret fields as well: they
    // are taken as ReadSecretFields takes them from its second read. An
    // account's password comes from a request of its own.
    if (kind == arvFile || kind == arvCertificate || kind == arvCreditCard || kind == arvExternalFile) {
      TakeSecrets(*record, CreateObjectFromBody(View(response), u"record", false));
      return true;
    }
    return ReadSecretFields(record.get(), false);
  });
  if (!ok && record) {
    record->WipeStrings();
    record.reset();
  }
  return record;
}

// Copies the secure fields from the fetched object, then wipes the fetched object's strings before
// it is destroyed at the end of this call.
void TArvClient::TakeSecrets(TArvObject& obj, std::unique_ptr<TArvObject> fetched) {
  obj.GetSecureFieldsFrom(fetched.get());
  if (fetched) fetched->WipeStrings();
}

// Plain accounts read only their passwords. Secret accounts read the record and then the
// passwords. Files, certificates, cards and external files read the record. Any other kind returns
// false. For files and certificates a download is added when asked for.
bool TArvClient::ReadSecretFields(TArvObject* obj, bool download, ITransferMonitor* monitor) {
  return Guarded([&] {
    CheckObjectId(obj);
    if (!EnsureAccessCode()) return false;
    const TArvObjectType kind = obj->ObjType();
    // ClearErrorFirst is false so that each fetch keeps the error state built up earlier in the
    // same chain.
    auto fetch = [&](const std::u16string& path, const std::function<std::unique_ptr<TArvObject>(std::string_view)>& build) {
      TSecureBytes response;
      TRequestSpec spec;
      spec.Path = path;
      spec.ClearErrorFirst = false;
      if (!Request(spec, response)) return false;
      TakeSecrets(*obj, build(View(response)));
      return true;
    };
    if (kind == arvAccount)
      return fetch(GetPasswordsPath(obj->Id()), [](std::string_view b) { return TArvAccount::CreateObject(b, u"", false); });
    if (kind != arvAccountSec && kind != arvFile && kind != arvCertificate && kind != arvCreditCard &&
        kind != arvExternalFile)
      return false;
    if (!fetch(GetRecordPath(obj->Id()), [](std::string_view b) { return CreateObjectFromBody(b, u"record", false); }))
      return false;
    if (kind == arvAccountSec &&
        !fetch(GetPasswordsPath(obj->Id()), [](std::string_view b) { return TArvSecAccount::CreateObject(b, u"", false); }))
      return false;
    // A download that fails counts as a failure only when the file has a filename. A file without
    // one has its error cleared and still succeeds.
    if ((kind == arvFile || kind == arvCertificate) && download) {
      auto* file = static_cast<TArvFile*>(obj);
      TSecureBytes content;
      if (DownloadFile(obj, &content, monitor)) {
        file->TakeContent(std::move(content));
      } else if (!file->Filename().empty()) {
        return false;
      } else {
        ClearError(true, FHTTP.get());
      }
    }
    return true;
  });
}

// When no exact size is given and the file's content is still empty, its approximate size from the
// record read is used. maxBytes is set only for a sink whose size is still unknown: the server's
// limit, or kMaxUnknownDownload when the server gives none.
bool TArvClient::DownloadFile(TArvObject* obj, TSecureBytes* stream, ITransferMonitor* monitor, IBodySink* sink,
                              std::int64_t exactBytes) {
  CheckObjectId(obj);
  auto* file = dynamic_cast<TArvFile*>(obj);
  // A file streamed to disk is bounded by what it can be: an endless or
  // lying answer stops at once instead of filling the disk. (An answer held
  // in memory has the transport's own bound.)
  std::uint64_t maxBytes = 0;
  if (exactBytes < 0 && file != nullptr && file->Stream() != nullptr && file->Stream()->empty() &&
      file->FileSizeApprox() > 0)
    exactBytes = file->FileSizeApprox();  // what the record read says of its file
  if (sink != nullptr && exactBytes < 0) {
    const std::int64_t limit = GetFileSizeLimit();
    maxBytes = limit > 0 ? static_cast<std::uint64_t>(limit) : kMaxUnknownDownload;
  }
  // There must be somewhere to put the bytes: the given stream, a sink, or the file's own stream.
  if (stream == nullptr && sink == nullptr && (file == nullptr || file->Stream() == nullptr))
    throw EArvObjectError("Stream not assigned");
  TSecureBytes received;
  // Bytes go to the sink when one is given. Otherwise they go to the given stream, or to the local
  // buffer that is later added to the file.
  TBufferSink buffer(stream != nullptr ? *stream : received);
  IBodySink* target = sink != nullptr ? sink : &buffer;
  TSecureBytes errorBody;
  const std::u16string url = FBaseURL + GetDownloadFilePath(obj->Id());
  // The form field carries the code held when the download started, also on
  // a repeat after a new code was entered (that one travels in the header).
  TFormFields form{{u"ARV-Access-Code", FAccessCode}};
  // The wipe runs on every exit, exceptions included, because the form holds a copy of the access
  // code.
  TScopeExit wipeForm([&form] { WipeString(form[0].second); });
  const bool ok = Guarded([&] {
    return RequestWith(
        [&](TRESTsend& http) {
          http.SetMonitor(monitor);
          // The exact size goes to GetFile only for sink downloads; buffered downloads pass -1.
          const bool sent = http.GetFile(url, &form, &errorBody, target, sink != nullptr ? exactBytes : -1, maxBytes);
          http.SetMonitor(nullptr);
          return sent;
        },
        errorBody, true);
  });
  // The monitor is cleared again here because, if GetFile throws, the reset inside the lambda is
  // skipped.
  if (FHTTP) FHTTP->SetMonitor(nullptr);
  // Received bytes are appended to the file's existing content. For example, a stream holding "AB"
  // and a download of "CD" leave "ABCD".
  if (ok && stream == nullptr && sink == nullptr && file != nullptr) {
    TSecureBytes content(*file->Stream());
    content.append(received);
    file->TakeContent(std::move(content));
  }
  return ok;
}

// Throws when there is nothing to send. The name sent with the upload is the file's filename for
// files and the object's name otherwise.
bool TArvClient::UploadFile(TArvObject* obj, const TSecureBytes* stream, IBodySource* source) {
  CheckObjectId(obj);
  auto* file = dynamic_cast<TArvFile*>(obj);
  // A source (a file read as it is sent) comes first; then the record's own
  // content, then the given stream.
  const TSecureBytes* content =
      source != nullptr ? nullptr : (file != nullptr && file->Stream() != nullptr ? file->Stream() : stream);
  if (content == nullptr && source == nullptr) throw EArvObjectError("Stream not assigned");
  const std::u16string url = FBaseURL + GetUploadFilePath(obj->Id());
  TSecureBytes response;
  return Guarded([&] {
    return RequestWith(
        [&](TRESTsend& http) {
          const std::u16string name = file != nullptr ? file->Filename() : obj->Name();
          if (content != nullptr) {
            // A fresh buffer source is built each time the lambda runs, so a repeated request
            // starts again from offset 0.
            TBufferSource fromBuffer(*content);
            return http.PostFile(url, u"file", name, std::string_view(), &response, &fromBuffer);
          }
          return http.PostFile(url, u"file", name, std::string_view(), &response, source);
        },
        response, true);
  });
}

// Unless forceAdd is set, an object that already has an id of 1 or more is updated instead,
// without an upload or password change. Otherwise its id is reset to 0 and it is posted as new, to
// the box path for boxes and the record path for anything else.
bool TArvClient::Add(std::int32_t boxId, TArvObject* obj, std::int32_t& id, bool forceAdd, ITransferMonitor* monitor) {
  CheckObjectAssigned(obj);
  id = obj->Id();
  if (!forceAdd && obj->Id() >= 1) return Update(obj, false);
  obj->SetId(0);
  ClearError(true, FHTTP.get());
  const bool ok = Guarded([&] {
    TRequestSpec spec;
    spec.Method = TMethod::PostJson;
    spec.Path = IsBox(obj) ? GetAddBoxPath(boxId) : GetAddRecordPath(boxId);
    spec.Json = obj->SaveTo(/*update=*/false, /*fileContent=*/false).ToCompactText();
    TSecureBytes response;
    const bool sent = Request(spec, response);
    WipeString(spec.Json);
    if (!sent) return false;
    const TJsonValue answer = TJsonValue::Parse(View(response));
    // If the answer has no numeric "id", the object keeps id 0, and the id output keeps the value
    // it had on entry.
    if (const TJsonValue* newId = answer.Find("id"); newId != nullptr && newId->Kind() == TJsonKind::Number) {
      obj->SetId(static_cast<std::int32_t>(std::strtol(newId->Raw().c_str(), nullptr, 10)));
      id = obj->Id();
    }
    auto* file = dynamic_cast<TArvFile*>(obj);
    // Content is uploaded only for non-external files that hold some. The monitor is set just for
    // that upload and cleared again on every path.
    if (file != nullptr && file->ObjType() != arvExternalFile && file->Stream() != nullptr && !file->Stream()->empty()) {
      EnsureHTTP();
      FHTTP->SetMonitor(monitor);
      const bool uploaded = UploadFile(obj, nullptr);
      if (FHTTP) FHTTP->SetMonitor(nullptr);
      return uploaded;
    }
    return true;
  });
  if (FHTTP) FHTTP->SetMonitor(nullptr);
  return ok;
}

// The object is sent as a PUT to its record path. The access code goes along only when secure
// fields are used. Once that succeeds, and when asked to, accounts also post their passwords and
// non-external files with content upload it.
bool TArvClient::Update(TArvObject* obj, bool uploadFileOrChangePasswords) {
  CheckObjectId(obj);
  return Guarded([&] {
    TRequestSpec spec;
    spec.Method = TMethod::Put;
    spec.Path = GetRecordPath(obj->Id());
    spec.UseAccessCode = obj->SecureFieldsUsed();
    spec.Json = obj->SaveTo(/*update=*/true, /*fileContent=*/false).ToCompactText();
    TSecureBytes response;
    const bool sent = Request(spec, response);
    WipeString(spec.Json);
    if (!sent) return false;
    if (!uploadFileOrChangePasswords) return true;
    if (obj->ObjType() == arvAccount || obj->ObjType() == arvAccountSec) return UpdatePassword(obj);
    auto* file = dynamic_cast<TArvFile*>(obj);
    if (file != nullptr && file->ObjType() != arvExternalFile && file->Stream() != nullptr && !file->Stream()->empty())
      return UploadFile(obj, nullptr);
    return true;
  });
}

// The id is checked first, then the kind. The kind check is what the cast to TArvAccountCommon
// relies on.
bool TArvClient::UpdatePassword(TArvObject* account) {
  CheckObjectId(account);
  CheckAccountObject(account);
  return Guarded([&] {
    TRequestSpec spec;
    spec.Method = TMethod::PostJson;
    spec.Path = GetPasswordsPath(account->Id());
    spec.Json = static_cast<TArvAccountCommon*>(account)->SavePasswords().ToCompactText();
    TSecureBytes response;
    const bool ok = Request(spec, response);
    WipeString(spec.Json);
    return ok;
  });
}

// Boxes and box groups are deleted through the box path, and everything else through the record
// path.
bool TArvClient::Delete(TArvObject* obj) {
  CheckObjectId(obj);
  return Guarded([&] {
    TRequestSpec spec;
    spec.Method = TMethod::Delete;
    spec.Path = IsBox(obj) ? GetSafeBoxPath(obj->Id()) : GetRecordPath(obj->Id());
    TSecureBytes response;
    return Request(spec, response);
  });
}

// Without a base URL it returns -1 and stores nothing. The value is asked for once and then
// cached; 0 means not asked yet. A failure, a missing member or a value of 0 or below is stored as
// -1, so it is not asked for again. For example, a server answer of 0 gives -1 for good.
std::int64_t TArvClient::GetFileSizeLimit() {
  if (FBaseURL.empty()) return -1;
  if (FFileSizeLimit != 0) return FFileSizeLimit;
  std::int64_t limit = -1;
  Guarded([&] {
    TSecureBytes response;
    TRequestSpec spec;
    spec.Path = GetFileSizeLimitPath();
    spec.ClearErrorFirst = false;
    if (!Request(spec, response)) return false;
    const TJsonValue json = TJsonValue::Parse(View(response));
    if (const TJsonValue* v = json.Find("fileSizeLimit"); v != nullptr && v->Kind() == TJsonKind::Number)
      limit = std::strtoll(v->Raw().c_str(), nullptr, 10);
    if (limit <= 0) limit = -1;
    return true;
  });
  FFileSizeLimit = limit;
  return limit;
}

// The outputs are wiped first. filePath and then key, iv and aad must all be in the answer; the
// first one missing returns false and leaves any earlier ones filled.
bool TArvClient::GetExternalFileParams(std::int32_t boxId, std::u16string& key, std::u16string& iv,
                                       std::u16string& aad, std::u16string& filePath) {
  for (std::u16string* s : {&key, &iv, &aad, &filePath}) WipeString(*s);
  return Guarded([&] {
    TSecureBytes response;
    TRequestSpec spec;
    spec.Path = GetExternalFileParamsPath(boxId);
    if (!Request(spec, response)) return false;
    const TJsonValue json = TJsonValue::Parse(View(response));
    const TJsonValue* v = json.Find("filePath");
    if (v == nullptr) return false;
    filePath = TArvObject::JSToStr(v->Text());
    // Forward slashes become backslashes, so "a/b/c" becomes "a\b\c".
    for (auto& c : filePath)
      if (c == u'/') c = u'\\';
    std::u16string* targets[] = {&key, &iv, &aad};
    const char* names[] = {"key", "iv", "aad"};
    for (int i = 0; i < 3; ++i) {
      v = json.Find(names[i]);
      if (v == nullptr) return false;
      *targets[i] = TArvObject::JSToStr(v->Text());
    }
    return true;
  });
}

}  // namespace arcavel

// File, certificate and external-file records (see file_record.h).
#include "model/file_record.h"

#include "common/base64.h"
#include "common/text.h"
#include "model/object_factory.h"

namespace arcavel {
namespace {

// Upload content is read whole; larger files do not fit in one record.
constexpr std::size_t kMaxUploadBytes = std::size_t{1} << 31;

}  // namespace

TArvFile::TArvFile(const TJsonValue& json) : TArvRecord(json) {
  // The file name is looked for first among the secret attributes.
  ReadSecure(json_read::Attributes(json), "file", FFileName);
  TSecureString size;
  // A null or non-numeric size counts as absent: the content's size is used.
  if (json_read::Text(json, "fileSizeApprox", size)) FFileSizeApprox = json_read::ParseInt64(size).value_or(0);
  // The top-level "fileName" is only a fallback for when the attributes gave no name.
  if (FFileName.empty()) json_read::String(json, "fileName", FFileName);
  // An owned, empty buffer exists even without a "content" key, so Stream() is never null for a
  // file built by this constructor.
  FOwnedStream = std::make_unique<TSecureBytes>();
  if (const TJsonValue* content = json.Find("content")) {
    // A non-string content, such as a number or null, is handled as an empty text instead of being
    // rejected here.
    const TSecureString& text = content->IsString() ? content->Raw() : TSecureString();
    auto bytes = Base64Decode(std::string_view(text.data(), text.size()));
    // Invalid Base64 aborts the construction with EArvObjectError.
    if (!bytes) throw EArvObjectError("The record's content is not valid Base64");
    *FOwnedStream = std::move(*bytes);
  }
  FStream = FOwnedStream.get();
  FOwnStream = true;
}

// Builds only the record part: the file name, size and content stay empty and Stream() stays null,
// leaving the fields to the external-file subclass.
TArvFile::TArvFile(const TJsonValue& json, TNoFileKeys) : TArvRecord(json) {}

TArvFile::TArvFile(IFiles& files, const std::u16string& filePath, std::u16string_view name,
                   std::u16string_view description, std::u16string_view tags, std::u16string_view note,
                   std::u16string_view secNote, std::u16string_view fileName)
    : TArvRecord(name, description, tags, note) {
  // The secure note and mark are set before LoadFile, which throws EArvObjectError when the local
  // file cannot be read and so fails the construction.
  SetSecNote(secNote);
  MarkSecure();
  LoadFile(files, filePath);
  // A non-empty fileName replaces the last path component that LoadFile derived; an empty one
  // keeps it.
  if (!fileName.empty()) SetFilename(fileName);
}

TArvFile::TArvFile(std::u16string_view name, std::u16string_view description, std::u16string_view tags,
                   std::u16string_view note, std::u16string_view secNote, std::u16string_view fileName,
                   const TSecureBytes* stream, bool ownStream)
    : TArvRecord(name, description, tags, note), FFileName(fileName) {
  SetSecNote(secNote);
  MarkSecure();
  // SetStream decides ownership: a copy when ownStream, else the caller's pointer.
  SetStream(stream, ownStream);
}

TArvFile::~TArvFile() = default;

std::unique_ptr<TArvObject> TArvFile::CreateObject(std::string_view body, std::u16string_view objectName,
                                                   bool hasPreamble) {
  return CreateObjectFromBody(body, objectName, hasPreamble, arvFile);
}

std::int64_t TArvFile::FileSizeApprox() const {
  // Caches the content size in the mutable field on the first call. For example, a reported size
  // of 0 with 1500 bytes of content stores and returns 1500, and later calls return 1500 even if
  // the stream changes.
  if (FFileSizeApprox <= 0 && FStream != nullptr) FFileSizeApprox = static_cast<std::int64_t>(FStream->size());
  return FFileSizeApprox;
}

void TArvFile::SetStream(const TSecureBytes* stream, bool ownStream) {
  // Any owned buffer is released first. An owned copy is made only when ownStream is set and
  // stream is non-null; a null stream leaves the record borrowed and without content.
  FOwnedStream.reset();
  if (ownStream && stream != nullptr) {
    FOwnedStream = std::make_unique<TSecureBytes>(*stream);
    FStream = FOwnedStream.get();
    FOwnStream = true;
  } else {
    FStream = stream;
    FOwnStream = false;
  }
}

void TArvFile::TakeContent(TSecureBytes&& bytes) {
  // Replaces any previous content, owned or borrowed, without copying the bytes.
  FOwnedStream = std::make_unique<TSecureBytes>(std::move(bytes));
  FStream = FOwnedStream.get();
  FOwnStream = true;
}

void TArvFile::LoadFile(const TSecureBytes& stream, std::u16string_view fileName, const TLocalPathStyle& style) {
  // The bytes are copied, so the caller may release stream afterwards.
  SetStream(&stream, true);
  FFileName = LocalFileName(style, fileName);
}

void TArvFile::LoadFile(IFiles& files, const std::u16string& fileName) {
  std::string error;
  // The limit, 1 << 31 = 2147483648 bytes, is passed to the reader; on failure the reader's error
  // text is appended to the message.
  auto bytes = files.ReadFile(fileName, kMaxUploadBytes, &error);
  if (!bytes) throw EArvObjectError("Cannot open file \"" + Utf16ToUtf8(fileName) + "\". " + error);
  // The file name is cut from the path in the file port's own path style.
  LoadFile(*bytes, fileName, files.PathStyle());
}

std::u16string TArvFile::PathFor(const TLocalPathStyle& style, std::u16string_view dir, std::u16string_view localFile,
                                 std::u16string_view name) const {
  // An explicit localFile is used as given; only a name taken from the record passes through
  // SafeFileName.
  if (!localFile.empty()) return std::u16string(localFile);
  return LocalJoin(style, dir, SafeFileName(name));
}

std::u16string TArvFile::BuildPath(const TLocalPathStyle& style, std::u16string_view dir,
                                   std::u16string_view localFile) const {
  return PathFor(style, dir, localFile, Filename());
}

void TArvFile::SaveToFile(IFiles& files, std::u16string_view dir, std::u16string_view localFile) const {
  // The checks run before any path is built: missing content, or a name that reduces to nothing
  // when no localFile is given, raises.
  if (FStream == nullptr) throw EArvObjectError("The record has no content");
  if (localFile.empty() && SafeFileName(FFileName).empty())
    throw EArvObjectError("The record's file name \"" + Utf16ToUtf8(FFileName) + "\" cannot be used");
  const std::u16string path = PathFor(files.PathStyle(), dir, localFile, FFileName);
  std::string error;
  // The reader's error text is appended when the write fails.
  if (!files.WriteFile(path, std::string_view(FStream->data(), FStream->size()), &error))
    throw EArvObjectError("Cannot write file \"" + Utf16ToUtf8(path) + "\". " + error);
}

void TArvFile::GetSecureFieldsFrom(const TArvObject* obj) {
  TArvRecord::GetSecureFieldsFrom(obj);
  if (const auto* f = dynamic_cast<const TArvFile*>(obj)) {
    // The name is read through the virtual Filename(), so an external-file source supplies its
    // original file name; an empty name keeps the current one.
    const std::u16string name = f->Filename();
    if (!name.empty()) FFileName = name;
  }
}

void TArvFile::SaveToList(std::vector<std::u16string>* list) const {
  TArvRecord::SaveToList(list);
  // Certificates and external files override ObjType, so this line is written only for a plain
  // file; certificates add their own file line.
  if (ObjType() == arvFile && SecureFieldsUsed()) list->push_back(u"file = " + FFileName);
}

TJsonValue TArvFile::SaveTo(bool update, bool fileContent, TJsonMode mode) const {
  TJsonValue json = TArvRecord::SaveTo(update, fileContent, mode);
  // External files return only the record JSON, with no file attributes and no Base64 content.
  if (ObjType() == arvExternalFile) return json;
  if (ObjType() == arvFile && SecureFieldsUsed()) {
    // Only a plain file adds this block; a certificate writes its own attributes in its SaveTo.
    TJsonValue& attributes = json.Add("attributes", TJsonValue::Object());
    AddString(attributes, "file", FFileName);
    AddConverted(attributes, "sec-note", SecNote());
  }
  // Content is added only when asked for and present. For example, the bytes "abc" are sent as
  // "YWJj".
  if (fileContent && FStream != nullptr) {
    const TSecureString encoded = Base64Encode(std::string_view(FStream->data(), FStream->size()));
    json.Add("content", TJsonValue::String(std::string_view(encoded.data(), encoded.size())));
  }
  return json;
}

// The base constructor reads the name, size and content first; the alias and file password then
// come from the same attributes.
TArvCertificate::TArvCertificate(const TJsonValue& json) : TArvFile(json) {
  const TJsonValue* attributes = json_read::Attributes(json);
  ReadSecure(attributes, "alias", FAlias);
  ReadSecure(attributes, "filePassword", FFilePassword);
}

TArvCertificate::TArvCertificate(IFiles& files, const std::u16string& filePath, std::u16string_view name,
                                 std::u16string_view description, std::u16string_view tags,
                                 std::u16string_view note, std::u16string_view secNote,
                                 std::u16string_view fileName, std::u16string_view alias,
                                 std::u16string_view filePassword)
    : TArvFile(files, filePath, name, description, tags, note, secNote, fileName),
      FAlias(alias),
      FFilePassword(filePassword) {
  // The secrets are set by the initializer list, then the record is marked secure.
  MarkSecure();
}

TArvCertificate::TArvCertificate(std::u16string_view name, std::u16string_view description, std::u16string_view tags,
                                 std::u16string_view note, std::u16string_view secNote,
                                 std::u16string_view fileName, std::u16string_view alias,
                                 std::u16string_view filePassword, const TSecureBytes* stream, bool ownStream)
    : TArvFile(name, description, tags, note, secNote, fileName, stream, ownStream),
      FAlias(alias),
      FFilePassword(filePassword) {}

// The file name is wiped as well, next to the certificate's own secrets.
TArvCertificate::~TArvCertificate() {
  WipeString(FFilePassword);
  WipeString(FAlias);
  WipeString(FileNameField());
}

std::unique_ptr<TArvObject> TArvCertificate::CreateObject(std::string_view body, std::u16string_view objectName,
                                                          bool hasPreamble) {
  // A certificate answers like a file.
  return CreateObjectFromBody(body, objectName, hasPreamble, arvFile);
}

void TArvCertificate::SetFilePassword(std::u16string_view v) {
  // The old password is wiped before the new one replaces it.
  WipeString(FFilePassword);
  FFilePassword = v;
}

void TArvCertificate::GetSecureFieldsFrom(const TArvObject* obj) {
  // The base step copies the file name; the alias and file password are taken only from another
  // certificate.
  TArvFile::GetSecureFieldsFrom(obj);
  if (const auto* c = dynamic_cast<const TArvCertificate*>(obj)) {
    TakeNonEmpty(FAlias, c->FAlias);
    TakeNonEmpty(FFilePassword, c->FFilePassword);
  }
}

void TArvCertificate::SaveToList(std::vector<std::u16string>* list) const {
  TArvFile::SaveToList(list);
  if (SecureFieldsUsed()) {
    list->push_back(u"alias = " + FAlias);
    // The file line comes from the raw field, since the base list skipped it for this type.
    list->push_back(u"file = " + FileNameField());
    list->push_back(u"filePassword = " + FFilePassword);
  }
}

TJsonValue TArvCertificate::SaveTo(bool update, bool fileContent, TJsonMode mode) const {
  // For a certificate the base adds no attributes block, so the alias, file name, password and
  // note are written here; any content was already added by the base.
  TJsonValue json = TArvFile::SaveTo(update, fileContent, mode);
  if (SecureFieldsUsed()) {
    TJsonValue& attributes = json.Add("attributes", TJsonValue::Object());
    AddString(attributes, "alias", FAlias);
    AddString(attributes, "file", FileNameField());
    AddString(attributes, "filePassword", FFilePassword);
    AddConverted(attributes, "sec-note", SecNote());
  }
  return json;
}

void TArvCertificate::WipeStrings() {
  TArvFile::WipeStrings();
  WipeString(FFilePassword);
  WipeString(FAlias);
  WipeString(FileNameField());
}

TArvExternalFileAttributes::TArvExternalFileAttributes(const TArvObject* rec) {
  // A null rec leaves every field empty, and so does a record that is not an external file,
  // through Assign's cast.
  if (rec != nullptr) Assign(rec);
}

// All six strings are wiped on destruction, the key material included.
TArvExternalFileAttributes::~TArvExternalFileAttributes() { Clear(); }

void TArvExternalFileAttributes::Assign(const TArvObject* rec) {
  const auto* ext = dynamic_cast<const TArvExternalFile*>(rec);
  if (ext == nullptr) return;
  efOrigFileName = ext->efOrigFilename();
  efFilePath = ext->efFilePath();
  efKey = ext->efKey();
  efIV = ext->efIV();
  efAAD = ext->efAAD();
  // The record carries no old path, so efOldFilePath is wiped on every assignment.
  WipeString(efOldFilePath);
}

void TArvExternalFileAttributes::Clear() {
  for (std::u16string* s : {&efOrigFileName, &efFilePath, &efKey, &efIV, &efAAD, &efOldFilePath}) WipeString(*s);
}

// The tag constructor skips "file", "fileSizeApprox" and "content"; the external fields come only
// from "attributes".
TArvExternalFile::TArvExternalFile(const TJsonValue& json) : TArvFile(json, TNoFileKeys{}) {
  const TJsonValue* attributes = json_read::Attributes(json);
  ReadSecure(attributes, "efFileName", FefOrigFileName);
  ReadSecure(attributes, "efFilePath", FefFilePath);
  ReadSecure(attributes, "efKey", FefKey);
  ReadSecure(attributes, "efIV", FefIV);
  ReadSecure(attributes, "efAAD", FefAAD);
  TSecureString size;
  // A present "fileSize" marks the record secure even when it does not parse and 0 is stored.
  if (attributes != nullptr && json_read::Text(*attributes, "fileSize", size)) {
    FFileSize = json_read::ParseInt64(size).value_or(0);
    MarkSecure();
  }
}

// Only the key, IV and AAD are wiped on destruction; the names and the path are not.
TArvExternalFile::~TArvExternalFile() { WipeKeyMaterial(); }

std::unique_ptr<TArvObject> TArvExternalFile::CreateObject(std::string_view body, std::u16string_view objectName,
                                                           bool hasPreamble) {
  return CreateObjectFromBody(body, objectName, hasPreamble, arvExternalFile);
}

void TArvExternalFile::SetEfFilePath(std::u16string_view v) {
  FefFilePath = v;
  // For example, "a/b/c.bin" becomes "a\b\c.bin". Only this setter converts; the constructor and
  // Assign store paths as given.
  for (auto& c : FefFilePath)
    if (c == u'/') c = u'\\';
}

std::unique_ptr<TArvExternalFileAttributes> TArvExternalFile::Attributes() const {
  // Returns a new snapshot holding copies of the five fields; its efOldFilePath is empty.
  return std::make_unique<TArvExternalFileAttributes>(this);
}

void TArvExternalFile::Assign(const TArvExternalFileAttributes& attrs) {
  // The five fields are copied, so attrs may be wiped afterwards; efOldFilePath is not read.
  FefOrigFileName = attrs.efOrigFileName;
  FefFilePath = attrs.efFilePath;
  FefKey = attrs.efKey;
  FefIV = attrs.efIV;
  FefAAD = attrs.efAAD;
}

void TArvExternalFile::GetSecureFieldsFrom(const TArvObject* obj) {
  // TArvFile's step is skipped, so the base file-name field is not copied; the original name comes
  // through FefOrigFileName instead.
  TArvRecord::GetSecureFieldsFrom(obj);
  if (const auto* e = dynamic_cast<const TArvExternalFile*>(obj)) {
    TakeNonEmpty(FefOrigFileName, e->FefOrigFileName);
    TakeNonEmpty(FefFilePath, e->FefFilePath);
    TakeNonEmpty(FefKey, e->FefKey);
    TakeNonEmpty(FefIV, e->FefIV);
    TakeNonEmpty(FefAAD, e->FefAAD);
  }
}

void TArvExternalFile::SaveToList(std::vector<std::u16string>* list) const {
  // Goes straight to the record's lines, bypassing TArvFile's file line.
  TArvRecord::SaveToList(list);
  if (SecureFieldsUsed()) {
    list->push_back(u"efFileName = " + FefOrigFileName);
    list->push_back(u"efFilePath = " + FefFilePath);
    list->push_back(u"efKey = " + FefKey);
    list->push_back(u"efIV = " + FefIV);
    list->push_back(u"efAAD = " + FefAAD);
    // The size is written as decimal text, for example "fileSize = 2048".
    list->push_back(u"fileSize = " + IntToStr(FFileSize));
  }
}

TJsonValue TArvExternalFile::SaveTo(bool update, bool fileContent, TJsonMode mode) const {
  // TArvFile::SaveTo returns early for this type, so it adds no file attributes or Base64 content;
  // only the fields below join the record JSON.
  TJsonValue json = TArvFile::SaveTo(update, fileContent, mode);
  if (SecureFieldsUsed()) {
    TJsonValue& attributes = json.Add("attributes", TJsonValue::Object());
    AddString(attributes, "efFileName", FefOrigFileName);
    AddString(attributes, "efFilePath", FefFilePath);
    AddString(attributes, "efKey", FefKey);
    AddString(attributes, "efIV", FefIV);
    AddString(attributes, "efAAD", FefAAD);
    // The size goes out as a JSON number, not as text.
    attributes.Add("fileSize", TJsonValue::Number(FFileSize));
  }
  return json;
}

// The key, IV and AAD open the stored content: secrets like the others.
void TArvExternalFile::WipeKeyMaterial() {
  WipeString(FefKey);
  WipeString(FefIV);
  WipeString(FefAAD);
}

void TArvExternalFile::WipeStrings() {
  // The inherited wipe runs first, then the key material.
  TArvFile::WipeStrings();
  WipeKeyMaterial();
}

}  // namespace arcavel

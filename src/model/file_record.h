// File records: files (content inside the record as Base64), certificates
// (a file with alias and file password) and external files (content kept
// encrypted elsewhere; the record holds the path and the key material).
#pragma once

#include <memory>

#include "common/local_path.h"
#include "model/record.h"
#include "platform/ports/files.h"

namespace arcavel {

class TArvFile : public TArvRecord {
 public:
  explicit TArvFile(const TJsonValue& json);
  // A record for an upload: content and file name from a local file.
  TArvFile(IFiles& files, const std::u16string& filePath, std::u16string_view name,
           std::u16string_view description, std::u16string_view tags, std::u16string_view note,
           std::u16string_view secNote, std::u16string_view fileName);
  // A record around existing content: copied when ownStream, else borrowed
  // (the caller keeps it alive).
  TArvFile(std::u16string_view name, std::u16string_view description, std::u16string_view tags,
           std::u16string_view note, std::u16string_view secNote, std::u16string_view fileName,
           const TSecureBytes* stream, bool ownStream);
  ~TArvFile() override;
  static std::unique_ptr<TArvObject> CreateObject(std::string_view body, std::u16string_view objectName,
                                                  bool hasPreamble);

  TArvObjectType ObjType() const override { return arvFile; }
  void GetSecureFieldsFrom(const TArvObject* obj) override;
  void SaveToList(std::vector<std::u16string>* list) const override;
  TJsonValue SaveTo(bool update, bool fileContent, TJsonMode mode = TJsonMode::Build) const override;

  virtual std::u16string Filename() const { return FFileName; }
  virtual void SetFilename(std::u16string_view value) { FFileName = value; }
  // The size as the server reported it; when 0 or less and content exists,
  // the content's size (stored from then on).
  std::int64_t FileSizeApprox() const;
  void SetFileSizeApprox(std::int64_t value) { FFileSizeApprox = value; }
  const TSecureBytes* Stream() const { return FStream; }
  bool OwnStream() const { return FOwnStream; }

  void LoadFile(IFiles& files, const std::u16string& fileName);
  // The record's content is stream; its file name is the last component of
  // the local path fileName (written in style).
  void LoadFile(const TSecureBytes& stream, std::u16string_view fileName, const TLocalPathStyle& style);
  void SetStream(const TSecureBytes* stream, bool ownStream);
  // Makes bytes the record's own content (moved, not copied).
  void TakeContent(TSecureBytes&& bytes);
  // The local path of a download: localFile, else dir + the stored file's
  // name, else that name alone. The name is reduced to its last component, so
  // a name from the server can never leave dir.
  std::u16string BuildPath(const TLocalPathStyle& style, std::u16string_view dir, std::u16string_view localFile) const;
  // Writes the content to BuildPath's place; raises when there is no content,
  // no usable name or the file cannot be written.
  void SaveToFile(IFiles& files, std::u16string_view dir, std::u16string_view localFile) const;

 protected:
  // For external files: none of the file keys is read.
  struct TNoFileKeys {};
  TArvFile(const TJsonValue& json, TNoFileKeys);
  std::u16string& FileNameField() { return FFileName; }
  const std::u16string& FileNameField() const { return FFileName; }

 private:
  std::u16string PathFor(const TLocalPathStyle& style, std::u16string_view dir, std::u16string_view localFile,
                         std::u16string_view name) const;

  std::u16string FFileName;
  mutable std::int64_t FFileSizeApprox = 0;
  const TSecureBytes* FStream = nullptr;
  std::unique_ptr<TSecureBytes> FOwnedStream;
  bool FOwnStream = false;
};

class TArvCertificate final : public TArvFile {
 public:
  explicit TArvCertificate(const TJsonValue& json);
  TArvCertificate(IFiles& files, const std::u16string& filePath, std::u16string_view name,
                  std::u16string_view description, std::u16string_view tags, std::u16string_view note,
                  std::u16string_view secNote, std::u16string_view fileName, std::u16string_view alias,
                  std::u16string_view filePassword);
  // A certificate around existing content (copied when ownStream, else
  // borrowed; none when the content is sent from its file afterwards).
  TArvCertificate(std::u16string_view name, std::u16string_view description, std::u16string_view tags,
                  std::u16string_view note, std::u16string_view secNote, std::u16string_view fileName,
                  std::u16string_view alias, std::u16string_view filePassword, const TSecureBytes* stream,
                  bool ownStream);
  ~TArvCertificate() override;
  static std::unique_ptr<TArvObject> CreateObject(std::string_view body, std::u16string_view objectName,
                                                  bool hasPreamble);

  TArvObjectType ObjType() const override { return arvCertificate; }
  void GetSecureFieldsFrom(const TArvObject* obj) override;
  void SaveToList(std::vector<std::u16string>* list) const override;
  TJsonValue SaveTo(bool update, bool fileContent, TJsonMode mode = TJsonMode::Build) const override;
  void WipeStrings() override;

  const std::u16string& Alias() const { return FAlias; }
  void SetAlias(std::u16string_view v) { FAlias = v; }
  const std::u16string& FilePassword() const { return FFilePassword; }
  void SetFilePassword(std::u16string_view v);
  std::u16string CertificateFile() const { return Filename(); }
  void SetCertificateFile(std::u16string_view v) { SetFilename(v); }

 private:
  std::u16string FAlias;
  std::u16string FFilePassword;
};

class TArvExternalFile;

// The external-file fields handed around on their own.
class TArvExternalFileAttributes {
 public:
  explicit TArvExternalFileAttributes(const TArvObject* rec = nullptr);
  ~TArvExternalFileAttributes();
  void Assign(const TArvObject* rec);
  void Clear();

  std::u16string efOrigFileName, efFilePath, efKey, efIV, efAAD, efOldFilePath;
};

class TArvExternalFile final : public TArvFile {
 public:
  explicit TArvExternalFile(const TJsonValue& json);
  ~TArvExternalFile() override;
  static std::unique_ptr<TArvObject> CreateObject(std::string_view body, std::u16string_view objectName,
                                                  bool hasPreamble);

  TArvObjectType ObjType() const override { return arvExternalFile; }
  void GetSecureFieldsFrom(const TArvObject* obj) override;
  void SaveToList(std::vector<std::u16string>* list) const override;
  TJsonValue SaveTo(bool update, bool fileContent, TJsonMode mode = TJsonMode::Build) const override;
  void WipeStrings() override;

  std::u16string Filename() const override { return FefOrigFileName; }
  void SetFilename(std::u16string_view value) override { FefOrigFileName = value; }

  const std::u16string& efOrigFilename() const { return FefOrigFileName; }
  void SetEfOrigFilename(std::u16string_view v) { FefOrigFileName = v; }
  const std::u16string& efFilePath() const { return FefFilePath; }
  // Stored with every "/" replaced by "\".
  void SetEfFilePath(std::u16string_view v);
  const std::u16string& efKey() const { return FefKey; }
  void SetEfKey(std::u16string_view v) { FefKey = v; }
  const std::u16string& efIV() const { return FefIV; }
  void SetEfIV(std::u16string_view v) { FefIV = v; }
  const std::u16string& efAAD() const { return FefAAD; }
  void SetEfAAD(std::u16string_view v) { FefAAD = v; }
  std::int64_t FileSize() const { return FFileSize; }
  std::unique_ptr<TArvExternalFileAttributes> Attributes() const;
  void Assign(const TArvExternalFileAttributes& attrs);

 private:
  void WipeKeyMaterial();

  std::u16string FefOrigFileName, FefFilePath, FefKey, FefIV, FefAAD;
  std::int64_t FFileSize = 0;
};

}  // namespace arcavel

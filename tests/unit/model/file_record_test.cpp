// File, certificate and external-file records: names, content, local files.
#include <gtest/gtest.h>

#include "model/file_record.h"

#include "common/text.h"
#include "model/object_factory.h"
#include "platform/system_platform.h"
#include "support/model_helpers.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"

namespace arcavel {
namespace {

using test::ErrorOf;
using test::Read;
using test::Str;

TEST(FileRecord, NameSizeAndContent) {
  struct Case {
    const char* Json;
    const char16_t* FileName;
    bool Secure;
    std::int64_t Size;
  } cases[] = {
      {R"({"template":"file","attributes":{"file":"a.pdf"},"fileName":"b.pdf","content":"aGVsbG8="})", u"a.pdf", true, 5},
      {R"({"template":"file","fileName":"b.pdf","content":"aGVsbG8="})", u"b.pdf", false, 5},
      {R"({"template":"file","fileName":"b.pdf","fileSizeApprox":0,"content":"aGk="})", u"b.pdf", false, 2},
      {R"({"template":"file","fileName":"b.pdf","fileSizeApprox":1234})", u"b.pdf", false, 1234},
      {R"({"template":"file","fileName":"b.pdf","fileSizeApprox":null,"content":"aGk="})", u"b.pdf", false, 2},
      {R"({"template":"file","fileName":"b.pdf","fileSizeApprox":"big"})", u"b.pdf", false, 0},
      {R"({"template":"file","fileSizeApprox":6000000000})", u"", false, 6000000000},
  };
  // A "file" attribute wins over the top-level fileName and sets SecureFieldsUsed. A positive
  // fileSizeApprox is taken as given; 0, null or a missing value falls back to the decoded content
  // length, and a non-number with no content gives 0. 6000000000 needs more than 32 bits. Every
  // record owns a stream, even one without content.
  for (const auto& c : cases) {
    auto f = Read<TArvFile>(c.Json);
    EXPECT_EQ(f->Filename(), c.FileName) << c.Json;
    EXPECT_EQ(f->SecureFieldsUsed(), c.Secure) << c.Json;
    EXPECT_EQ(f->FileSizeApprox(), c.Size) << c.Json;
    ASSERT_NE(f->Stream(), nullptr);
    EXPECT_TRUE(f->OwnStream());
  }
  // Content that is not base64 throws EArvObjectError while reading.
  EXPECT_THROW(Read<TArvFile>(R"({"template":"file","content":"not base64!"})"), EArvObjectError);
}

TEST(FileRecord, WireFormOfFilesAndCertificates) {
  auto f = Read<TArvFile>(R"({"template":"file","id":2,"name":"doc","attributes":{"file":"d.txt","sec-note":"s"},
      "content":"aGk="})");
  // With true as its second argument SaveTo includes the content, and with false it omits it. The
  // expected text fixes key order exactly, and the attribute "sec-note" is repeated at top level.
  EXPECT_EQ(Str(f->SaveTo(false, true).ToCompactText()),
            R"({"id":2,"template":"file","name":"doc","description":"","tags":"","note":"","site":"","sec-note":"s",)"
            R"("attributes":{"file":"d.txt","sec-note":"s"},"content":"aGk="})");
  EXPECT_EQ(Str(f->SaveTo(false, false).ToCompactText()).find("content"), std::string::npos);

  auto c = Read<TArvCertificate>(R"({"template":"cert","id":3,"name":"key","attributes":{"file":"k.pfx",
      "alias":"me","filePassword":"pw"},"content":"aGk="})");
  EXPECT_EQ(Str(c->SaveTo(false, true).ToCompactText()),
            R"({"id":3,"template":"cert","name":"key","description":"","tags":"","note":"","site":"","sec-note":"",)"
            R"("content":"aGk=","attributes":{"alias":"me","file":"k.pfx","filePassword":"pw","sec-note":""}})");
  // SaveToList puts the file password last; WipeStrings clears password and file name, after which
  // JSONStr has no attributes.
  std::vector<std::u16string> lines;
  c->SaveToList(&lines);
  EXPECT_EQ(lines.back(), u"filePassword = pw");
  c->WipeStrings();
  EXPECT_EQ(c->FilePassword(), u"");
  EXPECT_EQ(c->Filename(), u"");
  EXPECT_EQ(Str(c->JSONStr()).find("attributes"), std::string::npos);
}

TEST(FileRecord, ClonedThroughTheWireFormWithContent) {
  auto f = Read<TArvFile>(R"({"template":"file","name":"doc","attributes":{"file":"d.bin"},"content":"AAEC/w=="})");
  auto clone = CreateArvObject(TJsonValue::Parse(Str(f->SaveTo(false, true).ToCompactText())));
  auto& copy = dynamic_cast<TArvFile&>(*clone);
  EXPECT_EQ(copy.Filename(), u"d.bin");
  // Bytes including 0x00 and 0xff survive the base64 round trip through the wire form.
  EXPECT_EQ(std::string(copy.Stream()->data(), copy.Stream()->size()), std::string("\x00\x01\x02\xff", 4));
}

TEST(FileRecord, LocalFilesGoThroughTheFilesPort) {
  test::TFakePlatform p;
  p.Files.Content[u"/home/ann/report.pdf"] = "%PDF-1.7";
  // The file is read through the files port, and its name is the last path component unless the
  // last argument gives one. A note passed as the seventh argument sets SecureFieldsUsed.
  TArvFile upload(p.Files, u"/home/ann/report.pdf", u"Report", u"", u"", u"", u"secret note", u"");
  EXPECT_EQ(upload.Filename(), u"report.pdf");
  EXPECT_EQ(upload.FileSizeApprox(), 8);
  EXPECT_TRUE(upload.SecureFieldsUsed());
  TArvFile renamed(p.Files, u"/home/ann/report.pdf", u"Report", u"", u"", u"", u"", u"q3.pdf");
  EXPECT_EQ(renamed.Filename(), u"q3.pdf");
  try {
    TArvFile missing(p.Files, u"/nope.bin", u"x", u"", u"", u"", u"", u"");
    FAIL();
  } catch (const EArvObjectError& e) {
    // The error quotes the path and then the system's text for the failure.
    EXPECT_STREQ(e.what(), "Cannot open file \"/nope.bin\". No such file or directory");
  }

  // SaveToFile writes the record's own name into the folder, but a non-empty third argument is
  // used as the whole target path.
  upload.SaveToFile(p.Files, u"/tmp/out", u"");
  EXPECT_EQ(p.Files.Content[u"/tmp/out/report.pdf"], "%PDF-1.7");
  upload.SaveToFile(p.Files, u"/tmp/out/", u"/elsewhere/x.pdf");
  EXPECT_EQ(p.Files.Content[u"/elsewhere/x.pdf"], "%PDF-1.7");
}

TEST(FileRecord, AServerFileNameNeverLeavesTheTargetFolder) {
  test::TFakePlatform p;
  struct Case {
    const char* Name;
    const char16_t* Path;  // empty: refused
  } cases[] = {
      {R"(..\\..\\evil.dll)", u"/dl/evil.dll"},
      {"../../etc/passwd", u"/dl/passwd"},
      {R"(C:\\Windows\\x.exe)", u"/dl/x.exe"},
      {"D:y.txt", u"/dl/y.txt"},
      {"..", u""},
      {"sub/", u""},
  };
  // A server name is cut to its last component whatever separators or drive prefix it carries.
  // ".." or a trailing separator leaves no name, so SaveToFile throws and writes nothing;
  // BuildPath gives the same path SaveToFile writes.
  for (const auto& c : cases) {
    auto f = Read<TArvFile>(std::string(R"({"template":"file","fileName":")") + c.Name + R"(","content":"aGk="})");
    p.Files.Content.clear();
    if (*c.Path == 0) {
      EXPECT_THROW(f->SaveToFile(p.Files, u"/dl", u""), EArvObjectError) << c.Name;
      EXPECT_TRUE(p.Files.Content.empty());
    } else {
      f->SaveToFile(p.Files, u"/dl", u"");
      ASSERT_EQ(p.Files.Content.size(), 1u) << c.Name;
      EXPECT_EQ(p.Files.Content.begin()->first, c.Path) << c.Name;
      EXPECT_EQ(f->BuildPath(kPosixPaths, u"/dl", u""), c.Path);
    }
  }
}

TEST(FileRecord, BuildPath) {
  auto f = Read<TArvFile>(R"({"template":"file","fileName":"x.txt"})");
  // Folder and name are joined with one "/" whether or not the folder ends in one; an explicit
  // path replaces the result, and an empty folder gives the bare name.
  EXPECT_EQ(f->BuildPath(kPosixPaths, u"/t", u""), u"/t/x.txt");
  EXPECT_EQ(f->BuildPath(kPosixPaths, u"/t/", u""), u"/t/x.txt");
  EXPECT_EQ(f->BuildPath(kPosixPaths, u"/t", u"/d/y.bin"), u"/d/y.bin");
  EXPECT_EQ(f->BuildPath(kPosixPaths, u"", u""), u"x.txt");
}

TEST(FileRecord, ContentOwnedOrBorrowed) {
  const TSecureBytes bytes("abc");
  // The last constructor argument decides: false keeps the given pointer, and true copies the
  // bytes into an owned stream.
  TArvFile borrowed(u"n", u"", u"", u"", u"", u"f", &bytes, false);
  EXPECT_EQ(borrowed.Stream(), &bytes);
  EXPECT_FALSE(borrowed.OwnStream());
  TArvFile owned(u"n", u"", u"", u"", u"", u"f", &bytes, true);
  EXPECT_NE(owned.Stream(), &bytes);
  EXPECT_EQ(*owned.Stream(), bytes);
  TArvFile none(u"n", u"", u"", u"", u"", u"f", nullptr, false);
  // Without content SaveTo omits "content" and SaveToFile throws.
  EXPECT_EQ(Str(none.SaveTo(false, true).ToCompactText()).find("content"), std::string::npos);
  test::TFakePlatform p;
  EXPECT_THROW(none.SaveToFile(p.Files, u"/d", u""), EArvObjectError);
}

TEST(ExternalFile, KeyMaterialAndPaths) {
  auto e = Read<TArvExternalFile>(R"({"template":"external-file","id":6,"name":"big","fileName":"ignored",
      "content":"aGk=","attributes":{"efFileName":"movie.mkv","efFilePath":"a/b","efKey":"K","efIV":"I",
      "efAAD":"A","fileSize":5000000000}})");
  // The name comes from efFileName; the top-level fileName and content are ignored, so Stream is
  // null and the wire form has neither.
  EXPECT_EQ(e->Filename(), u"movie.mkv");
  EXPECT_EQ(e->efFilePath(), u"a/b");
  EXPECT_EQ(e->FileSize(), 5000000000);
  EXPECT_EQ(e->Stream(), nullptr);
  EXPECT_EQ(Str(e->SaveTo(false, true).ToCompactText()),
            R"({"id":6,"template":"external-file","name":"big","description":"","tags":"","note":"","site":"",)"
            R"("attributes":{"efFileName":"movie.mkv","efFilePath":"a/b","efKey":"K","efIV":"I","efAAD":"A",)"
            R"("fileSize":5000000000}})");
  // SetEfFilePath stores "/" as "\\".
  e->SetEfFilePath(u"a/b");
  EXPECT_EQ(e->efFilePath(), u"a\\b");
  // The Attributes snapshot survives WipeStrings, which clears key, IV and AAD but keeps
  // efOrigFilename; Assign then restores the key material.
  auto attrs = e->Attributes();
  EXPECT_EQ(attrs->efKey, u"K");
  attrs->efOldFilePath = u"old";
  e->WipeStrings();
  EXPECT_EQ(e->efKey(), u"");
  EXPECT_EQ(e->efIV(), u"");
  EXPECT_EQ(e->efAAD(), u"");
  EXPECT_EQ(e->efOrigFilename(), u"movie.mkv");
  e->Assign(*attrs);
  EXPECT_EQ(e->efKey(), u"K");
  // Attributes built from the record do not carry efOldFilePath, which was set only on the
  // snapshot.
  TArvExternalFileAttributes copy(e.get());
  EXPECT_EQ(copy.efOldFilePath, u"");
  EXPECT_EQ(copy.efFilePath, u"a\\b");
}

TEST(FileRecord, RealFilesOnDisk) {
  test::TTempDir dir;
  TSystemPlatform system;
  // Content with an embedded NUL byte checks that file I/O on disk is binary, not text.
  test::WriteFileText(dir.File("in.txt"), std::string("line\0bytes", 10));
  TArvFile f(system.Platform().Files, Utf8ToUtf16(dir.File("in.txt")), u"n", u"", u"", u"", u"", u"");
  // Saving onto the source file itself keeps its bytes; after SetFilename the same call writes a
  // new file.
  f.SaveToFile(system.Platform().Files, Utf8ToUtf16(dir.Path()), u"");
  // Saved under its own name in the same folder: same bytes.
  EXPECT_EQ(test::ReadFileText(dir.File("in.txt")), std::string("line\0bytes", 10));
  f.SetFilename(u"out.txt");
  f.SaveToFile(system.Platform().Files, Utf8ToUtf16(dir.Path()), u"");
  EXPECT_EQ(test::ReadFileText(dir.File("out.txt")), std::string("line\0bytes", 10));
}

}  // namespace
}  // namespace arcavel

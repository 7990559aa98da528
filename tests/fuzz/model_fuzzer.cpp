// Fuzz target: arbitrary bytes as a server body through the JSON reader, the
// object builders, both name lists of a level and the writers; and as a name
// through the escaping. Only the model's own errors may come out; every
// other exception, crash or sanitizer report is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "model/account.h"
#include "model/object_factory.h"
#include "model/object_list.h"

using namespace arcavel;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// What one way of reading a listing gave: each object's kind, id, time and
// written form, and whether the reading failed.
struct TRead {
  std::vector<std::string> Objects;
  bool Failed = false;
};

TRead Describe(const TArvList& list, bool failed) {
  TRead read;
  read.Failed = failed;
  for (int i = 0; i < list.Count(); ++i) {
    const TArvObject* obj = list.At(i);
    const TSecureString wire = obj->SaveTo(false, true).ToCompactText();
    read.Objects.push_back(std::to_string(obj->ObjType()) + " " + std::to_string(obj->Id()) + " " +
                           std::to_string(obj->ModifiedUTC()) + " " + std::string(wire.data(), wire.size()));
  }
  return read;
}

// Records built as the body is read are those built from the whole tree.
void CompareStreamedWithWholeTree(std::string_view body, std::u16string_view objectName) {
  TArvFileSysList streamed, whole;
  bool streamedFailed = false, wholeFailed = false;
  try {
    AddObjects(streamed, body, objectName, true, false);
  } catch (const EArvObjectError&) {
    streamedFailed = true;
  }
  try {
    // A body that is not whole JSON is refused either way.
    bool complete = false;
    const TJsonValue tree = TJsonValue::Parse(body, &complete);
    wholeFailed = !complete;
    if (complete) AddObjectsOfDocument(whole, tree, objectName, true);
  } catch (const EArvObjectError&) {
    wholeFailed = true;
  }
  const TRead a = Describe(streamed, streamedFailed), b = Describe(whole, wholeFailed);
  Check(a.Failed == b.Failed && a.Objects == b.Objects);
}

void ExerciseBody(std::string_view body) {
  for (const char16_t* name : {u"", u"records", u"safeboxes", u"record"}) CompareStreamedWithWholeTree(body, name);
  TArvFileSysList level;
  try {
    AddObjects(level, body, u"", true, false);
  } catch (const EArvObjectError&) {
    return;
  }
  for (int i = 0; i < level.Count(); ++i) {
    TArvObject* obj = level.At(i);
    const TSecureString wire = obj->SaveTo(false, true).ToCompactText();
    // The length a listing shows is counted as the written text measures.
    const TSecureString listed = obj->JSONStr();
    std::int64_t units = 0;
    for (unsigned char c : listed)
      if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
    Check(obj->ListedLength() == units);
    // What we write we can read again.
    bool complete = false;
    TJsonValue::Parse(std::string_view(wire.data(), wire.size()), &complete);
    Check(complete);
    std::vector<std::u16string> lines;
    try {
      obj->SaveToList(&lines);
    } catch (const EArvObjectError&) {
    }
    obj->Size();
  }
  TFsNameList display, fs;
  const TArvObjectSet all{arvSafeBox,    arvSafeBoxGroup, arvAccount,       arvAccountSec,  arvFile,
                          arvCertificate, arvCreditCard,  arvConfiguration, arvStation};
  level.PopulateLevel(display, fs, all, false, TFsNameStyle::Posix);
  Check(display.Count() == fs.Count());
  for (int i = 0; i < fs.Count(); ++i) {
    Check(display.NameOfId(fs.Id(i)) != nullptr);
    Check(fs.Name(i).find_first_of(u"/\\") == std::u16string::npos);
  }
  for (int i = 0; i < level.Count(); ++i) level.At(i)->WipeStrings();
}

void ExerciseName(std::string_view bytes) {
  const std::u16string name = Utf8ToUtf16(bytes);
  for (TFsNameStyle style : {TFsNameStyle::Windows, TFsNameStyle::Posix}) {
    const std::u16string once = TArvFileSysList::EscapeFsStr(name, style);
    Check(TArvFileSysList::EscapeFsStr(once, style) == once);
    Check(once.find_first_of(style == TFsNameStyle::Posix ? u"/\\:" : u"\\:") == std::u16string::npos);
  }
  const std::u16string safe = SafeFileName(name);
  Check(safe.find_first_of(u"/\\:") == std::u16string::npos && safe != u".." && safe != u".");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ExerciseBody(bytes);
  try {
    TArvAccount::CreateObject(bytes, u"password", false);
  } catch (const EArvObjectError&) {
  }
  ExerciseName(bytes);
  return 0;
}

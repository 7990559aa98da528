// The operation report (see operation_report.h).
#include "host/operation_report.h"

#include "common/text.h"

namespace arcavel {

std::u16string TCopyDetail::OperationStr() const {
  switch (FOperation) {
    case dopSaveRec: return u"[WRITE] ";
    case dopUpdateRec: return u"[UPDATE] ";
    case dopMoveDelRec: return u"[MOVE DEL] ";
    case dopDeleteRec: return u"[DELETE] ";
    case dopCreateBox: return u"[CREATE] ";
    case dopRemoveBox: return u"[REMOVE] ";
    // Every operation not listed above, reads included, gets the read tag.
    default: return u"[READ] ";
  }
}

std::u16string TCopyDetail::GetPrintLine(bool object) const {
  // The message line is the tag and then the message, as in "[DELETE] " followed by the error
  // text.
  if (!object) return OperationStr() + FErrorMsg;
  if (!FName.empty()) return FName;
  // With no name, the directory is shown with exactly one trailing "\": "\Dev" becomes "\Dev\",
  // and an empty directory becomes "\".
  std::u16string dir = FPanelDir;
  if (dir.empty() || dir.back() != u'\\') dir.push_back(u'\\');
  return dir;
}

std::u16string TCopyDetail::PrintLines() const {
  // The item comes first, then its tag and message on a tab-indented line.
  return GetPrintLine(true) + u"\r\n\t" + GetPrintLine(false) + u"\r\n";
}

std::u16string TCopyDetails::Text() const {
  std::u16string text;
  for (const TCopyDetail& d : FItems) text += d.PrintLines() + u"\r\n";
  return text;
}

std::u16string TCopyDetails::GetDetailText(bool grouping) const {
  if (!grouping) return Text();
  std::u16string text;
  const std::u16string* current = nullptr;
  for (const TCopyDetail& d : FItems) {
    // A heading starts whenever the key differs from the previous item's, so items with equal keys
    // that are not next to each other get separate headings.
    if (current == nullptr || d.GroupKey() != *current) {
      if (current != nullptr) text += u"\r\n";
      // Points into FItems, which does not change during the loop, so the reference stays valid.
      current = &d.GroupKey();
      // The heading is the first item's tag and message, and later items with the same key are
      // listed under it.
      text += d.GetPrintLine(false) + u"\r\n";
    }
    text += u"\t" + d.GetPrintLine(true) + u"\r\n";
  }
  return text;
}

namespace {

std::int32_t RecordErrors(const TOperationCounts& c) {
  // Moves and renames count success by deleted source records: with 10 copied and 7 deleted, this
  // gives 3 errors.
  return (c.Renaming || c.Moving) ? c.AllCopiedRecords - c.OKDeletedRecords : c.AllCopiedRecords - c.OKCopiedRecords;
}

}  // namespace

bool HasErrors(const TOperationCounts& c) {
  // Any failed box or any failed record counts as an error.
  return c.AllCreatedBoxes - c.OKCreatedBoxes > 0 || RecordErrors(c) > 0;
}

std::u16string GetReportText(bool download, bool lastCopyInter, const TOperationCounts& c, const TCopyDetails& details,
                             bool grouping) {
  std::u16string text;
  if (download) {
    // This case returns empty text, with no counts and no details.
    if (lastCopyInter) return {};
    text = u"Copied Files/Records:  " + IntToStr(c.OKCopiedRecords) + u"\r\nFile/Record Errors:  " +
           IntToStr(c.AllCopiedRecords - c.OKCopiedRecords) + u"\r\n";
  } else {
    const bool byDeletes = c.Renaming || c.Moving;
    const std::u16string label = c.Renaming ? u"Renamed" : c.Moving ? u"Moved" : u"Copied";
    // Picks the same success count that RecordErrors subtracts, so the two lines agree.
    const std::int32_t ok = byDeletes ? c.OKDeletedRecords : c.OKCopiedRecords;
    text = u"Created Safe Boxes:  " + IntToStr(c.OKCreatedBoxes) + u"\r\nSafe Box Errors:  " +
           IntToStr(c.AllCreatedBoxes - c.OKCreatedBoxes) + u"\r\n\r\n" + label + u" Files/Records:  " + IntToStr(ok) +
           u"\r\nFile/Record Errors:  " + IntToStr(RecordErrors(c)) + u"\r\n";
  }
  // The details section is added only when at least one item failed.
  if (details.Count() > 0) text += u"\r\nDetails:\r\n" + details.GetDetailText(grouping);
  return text;
}

}  // namespace arcavel

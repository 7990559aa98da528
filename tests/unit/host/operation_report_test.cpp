// The operation report: its lines, grouping by error, and the summary text.
#include "host/operation_report.h"

#include <gtest/gtest.h>

namespace arcavel {
namespace {

// Two read failures share the key "access.denied"; the third is a delete-after-move failure on a
// folder, with no file name and no key.
TCopyDetails ThreeFailures() {
  TCopyDetails details;
  details.Add(TCopyDetail(dopReadRec, u"", u"\\Office\\a.txt", u"Access denied", u"access.denied"));
  details.Add(TCopyDetail(dopReadRec, u"", u"\\Office\\b.txt", u"Access denied", u"access.denied"));
  details.Add(TCopyDetail(dopMoveDelRec, u"\\Office", u"", u"Not allowed", u""));
  return details;
}

TEST(OperationReport, LinesPlainAndGroupedByError) {
  const TCopyDetails details = ThreeFailures();
  // Ungrouped, each failure is a path line, a tab-indented "[operation] message" line and a blank
  // line; a failure with no file name shows its folder with a trailing "\\".
  EXPECT_EQ(details.GetDetailText(false),
            u"\\Office\\a.txt\r\n\t[READ] Access denied\r\n\r\n"
            u"\\Office\\b.txt\r\n\t[READ] Access denied\r\n\r\n"
            u"\\Office\\\r\n\t[MOVE DEL] Not allowed\r\n\r\n");
  // One heading per error; a failure without a key groups by its message.
  EXPECT_EQ(details.GetDetailText(true),
            u"[READ] Access denied\r\n\t\\Office\\a.txt\r\n\t\\Office\\b.txt\r\n"
            u"\r\n[MOVE DEL] Not allowed\r\n\t\\Office\\\r\n");
}

TEST(OperationReport, SummaryPerOperation) {
  const TCopyDetails details = ThreeFailures();
  TOperationCounts counts;
  counts.AllCopiedRecords = 5;
  counts.OKCopiedRecords = 4;
  counts.OKDeletedRecords = 3;
  // 5 records tried and 4 copied leaves one failure, so HasErrors is true.
  EXPECT_TRUE(HasErrors(counts));
  // Uploads report box counts before the record counts. Moving or renaming reports the 3 deleted
  // records and 2 errors, that is 5 tried minus 3 deleted, while a plain copy reports 4 copied and
  // 1 error.
  struct TCase {
    bool Download, Moving, Renaming, Inter;
    std::u16string Head;
  } cases[] = {
      {true, false, false, false, u"Copied Files/Records:  4\r\nFile/Record Errors:  1\r\n"},
      {true, false, false, true, u""},
      {false, false, false, false,
       u"Created Safe Boxes:  0\r\nSafe Box Errors:  0\r\n\r\nCopied Files/Records:  4\r\nFile/Record Errors:  1\r\n"},
      {false, true, false, false,
       u"Created Safe Boxes:  0\r\nSafe Box Errors:  0\r\n\r\nMoved Files/Records:  3\r\nFile/Record Errors:  2\r\n"},
      {false, false, true, false,
       u"Created Safe Boxes:  0\r\nSafe Box Errors:  0\r\n\r\nRenamed Files/Records:  3\r\nFile/Record Errors:  2\r\n"},
  };
  for (const auto& c : cases) {
    counts.Moving = c.Moving;
    counts.Renaming = c.Renaming;
    const std::u16string text = GetReportText(c.Download, c.Inter, counts, details, false);
    // An empty expected head marks the one case, a download into another panel, that must give no
    // text at all.
    if (c.Head.empty()) {
      EXPECT_TRUE(text.empty()) << "a download to another panel has no report";
      continue;
    }
    // Each non-empty report is the head, a blank line, "Details:" and the same text as the
    // ungrouped detail list.
    EXPECT_EQ(text, c.Head + u"\r\nDetails:\r\n" + details.GetDetailText(false));
  }
  // HasErrors compares totals with successes: 2 of 2 copied has no error, while one box attempted
  // and none created counts as one.
  counts = TOperationCounts{};
  counts.AllCopiedRecords = counts.OKCopiedRecords = 2;
  EXPECT_FALSE(HasErrors(counts));
  counts.AllCreatedBoxes = 1;
  EXPECT_TRUE(HasErrors(counts)) << "a box that was not created is an error";
}

}  // namespace
}  // namespace arcavel

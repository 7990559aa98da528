// The report of one host operation (a multi-file copy, a move, a rename):
// a line per failed item, the counts, and the summary text the user sees
// when something failed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/panel_types.h"

namespace arcavel {

// One failed item.
class TCopyDetail {
 public:
  TCopyDetail(TDetailOperations operation, std::u16string panelDir, std::u16string name, std::u16string errorMsg,
              std::u16string errorKey)
      : FPanelDir(std::move(panelDir)),
        FName(std::move(name)),
        FErrorMsg(std::move(errorMsg)),
        FErrorKey(std::move(errorKey)),
        FOperation(operation) {}
  const std::u16string& PanelDir() const { return FPanelDir; }
  const std::u16string& Name() const { return FName; }
  const std::u16string& ErrorMsg() const { return FErrorMsg; }
  const std::u16string& ErrorKey() const { return FErrorKey; }
  TDetailOperations Operation() const { return FOperation; }
  // "[READ] ", "[WRITE] " ...
  std::u16string OperationStr() const;
  // The item (its name, else its directory with "\"), or the tag and message.
  std::u16string GetPrintLine(bool object) const;
  std::u16string PrintLines() const;
  // What groups equal failures: the key, else the message.
  const std::u16string& GroupKey() const { return FErrorKey.empty() ? FErrorMsg : FErrorKey; }

 private:
  std::u16string FPanelDir;
  std::u16string FName;
  std::u16string FErrorMsg;
  std::u16string FErrorKey;
  TDetailOperations FOperation;
};

class TCopyDetails {
 public:
  void Add(TCopyDetail detail) { FItems.push_back(std::move(detail)); }
  void Clear() { FItems.clear(); }
  std::size_t Count() const { return FItems.size(); }
  const TCopyDetail& GetDetail(std::size_t index) const { return FItems.at(index); }
  // Every line's PrintLines followed by an empty line.
  std::u16string Text() const;
  // The lines, grouped under one heading per error when grouping is on.
  std::u16string GetDetailText(bool grouping) const;

 private:
  std::vector<TCopyDetail> FItems;
};

// The counts of one operation.
struct TOperationCounts {
  std::int32_t AllCreatedBoxes = 0;
  std::int32_t OKCreatedBoxes = 0;
  std::int32_t AllCopiedRecords = 0;
  std::int32_t OKCopiedRecords = 0;
  std::int32_t OKDeletedRecords = 0;
  bool Renaming = false;
  bool Moving = false;
};

bool HasErrors(const TOperationCounts& counts);
// The summary: the counts of the operation, then "Details:" and the lines.
// A download that went to another panel of the plugin has no report.
std::u16string GetReportText(bool download, bool lastCopyInter, const TOperationCounts& counts,
                             const TCopyDetails& details, bool grouping);

}  // namespace arcavel

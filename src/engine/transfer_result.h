// What a transfer came to, item by item: the engine's answer to its host,
// which turns each into the file manager's result code, a line of the
// operation report and a line of its log.
#pragma once

#include <string>
#include <vector>

#include "engine/panel_types.h"

namespace arcavel {

enum class TItemOutcome {
  Done,     // copied or stored (a download the user chose to leave alone counts as done)
  Exists,   // the target exists and the user left the answer to the file manager
  Skipped,  // an upload left as it was at the user's answer: nothing stored
  Failed,
  Aborted,  // the user stopped it
};

struct TItemResult {
  TItemOutcome Outcome = TItemOutcome::Failed;
  // What a failed item failed at: reading the record, storing (or writing
  // the local file), deleting the source of a move.
  TDetailOperations FailedAt = dopReadRec;
  // The engine's own reason (a local file, the user's abort); empty when the
  // server's error says why.
  std::u16string OwnText;
  // The server's error (message and key) as it stood when the item ended.
  std::u16string ServerText;
  std::u16string ServerKey;
  // An upload: the file was a record another panel handed over as JSON.
  bool HandedOverRecord = false;

  // A failed item whose failure would be at.
  static TItemResult Failure(TDetailOperations at) {
    TItemResult result;
    result.FailedAt = at;
    return result;
  }
  bool Done() const { return Outcome == TItemOutcome::Done; }
  // The reason for a log line: the engine's own, else the server's.
  const std::u16string& Reason() const { return OwnText.empty() ? ServerText : OwnText; }
};

// One result per item given, in order (items after a stop keep the
// failure they were given at the start).
struct TTransferResult {
  std::vector<TItemResult> Items;
};

}  // namespace arcavel

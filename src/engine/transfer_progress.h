// The transfer monitor of the panel's downloads and uploads: every block the
// connection moves becomes the panel's progress (cumulative, in percent of the
// item's size), and the user's abort ends the transfer.
#pragma once

#include "engine/arv_panel.h"
#include "platform/ports/streams.h"

namespace arcavel {

class TTransferProgress final : public ITransferMonitor {
 public:
  TTransferProgress(TPluginARVPanel& panel, bool upload) : FPanel(panel), FUpload(upload) {}
  bool OnTransfer(std::uint64_t sent, std::uint64_t /*sendTotal*/, std::uint64_t received,
                  std::uint64_t /*receiveTotal*/) override {
    return FPanel.TransferAdvanced(FUpload ? sent : received);
  }

 private:
  TPluginARVPanel& FPanel;
  bool FUpload;
};

// Attaches a monitor to the client's connection for one scope (uploads are
// watched on the connection itself).
class TMonitorScope {
 public:
  TMonitorScope(TArvClient& client, ITransferMonitor* monitor) : FClient(client) {
    if (FClient.HTTP() != nullptr) FClient.HTTP()->SetMonitor(monitor);
  }
  ~TMonitorScope() {
    if (FClient.HTTP() != nullptr) FClient.HTTP()->SetMonitor(nullptr);
  }
  TMonitorScope(const TMonitorScope&) = delete;
  TMonitorScope& operator=(const TMonitorScope&) = delete;

 private:
  TArvClient& FClient;
};

}  // namespace arcavel

// TCommonARVPlugin: the host-independent base of the one plugin object. It
// owns the configuration (and through it the sessions), the plugin lock and
// the registry of panels; it works on the platform's ports and creates its
// panels' clients in the process's client context.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "client/client_context.h"
#include "engine/panel_list.h"
#include "engine/plugin_call_lock.h"
#include "engine/panel_types.h"
#include "model/object_list.h"
#include "platform/platform.h"
#include "settings/configuration.h"

namespace arcavel {

// Flag words of ShowMessageDlg.
inline constexpr std::int32_t kMsgError = 0x10009;
inline constexpr std::int32_t kMsgInformation = 0x10008;
inline constexpr std::int32_t kMsgWarning = 0x10001;
inline constexpr std::int32_t kMsgNotice = 0x10000;
inline constexpr std::int32_t kMsgQuestion = 0x40009;
inline constexpr std::int32_t kMsgQuestionPlain = 0x40001;

class TCommonARVPlugin {
 public:
  // nameStyle: the characters the host cannot take in an entry name.
  TCommonARVPlugin(TPlatform& platform, TArvClientContext& clients, TFsNameStyle nameStyle);
  virtual ~TCommonARVPlugin();
  TCommonARVPlugin(const TCommonARVPlugin&) = delete;
  TCommonARVPlugin& operator=(const TCommonARVPlugin&) = delete;

  // Called after the clipboard was emptied by the clipboard timer.
  virtual void ClipboardCleared() {}
  // Brackets every modal dialog.
  virtual void ClipLock(bool /*enter*/) {}
  // Shows a message or question; 0 when the user confirmed (OK or Yes), 1 otherwise.
  virtual std::int32_t ShowMessageDlg(const std::u16string& title, const std::u16string& message,
                                      std::int32_t flags) = 0;

  // Empties the panel registry, destroying every panel.
  void Disconnect();
  // Writes modified sessions and settings back (also what unloading does).
  void SaveModifiedSettings();
  bool InTemporary(std::u16string_view path) const;
  bool InterPluginOrTempCopy(std::u16string_view path, bool checkExt) const;
  void SetNewPluginType(TPluginType type) { FPluginType = type; }
  void FreePanels() { FPanels.reset(); }

  std::int32_t Number() const { return FNumber; }
  std::uintptr_t MainHandle() const { return FMainHandle; }
  const std::u16string& Module() const { return FModule; }
  const std::u16string& PureModule() const { return FPureModule; }
  TArvPluginConfiguration& Cfg() { return *FCfg; }
  TPluginCallLock& Lock() { return FLock; }
  TPanelList& Panels() { return *FPanels; }
  TPluginType PluginType() const { return FPluginType; }
  std::int32_t LastUsedPanelIndex() const { return FLastUsedPanelIndex; }
  bool ActiveDialog() const { return FActiveDialog; }
  bool ClipClearMsg() const { return FClipClearMsg; }
  TPlatform& Platform() { return FPlatform; }
  TArvClientContext& Clients() { return FClients; }
  TFsNameStyle NameStyle() const { return FNameStyle; }

 protected:
  TPlatform& FPlatform;
  TArvClientContext& FClients;
  TFsNameStyle FNameStyle;
  std::int32_t FNumber = 0;
  std::uintptr_t FMainHandle = 0;
  std::u16string FModule;
  std::u16string FPureModule;
  TPluginCallLock FLock;
  std::unique_ptr<TArvPluginConfiguration> FCfg;
  bool FActiveDialog = false;
  bool FClipClearMsg = false;
  std::unique_ptr<TPanelList> FPanels;
  TPluginType FPluginType = plugTotalCmd;
  std::int32_t FLastUsedPanelIndex = -1;
};

}  // namespace arcavel

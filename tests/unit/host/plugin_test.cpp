// The plugin object on fake ports: start-up, the sessions-folder listing,
// handles, verbs, messages and the temporary-target checks.
#include "host/totalcmd_plugin.h"

#include <gtest/gtest.h>

#include "common/text.h"
#include "support/fake_host.h"
#include "support/fake_platform.h"

namespace arcavel {
namespace {

using test::TFakeHost;
using test::TFakePlatform;
constexpr auto HKCU = TRegRoot::HKCU;

// Writes only a URL value under the session's key below kSessionsKey; the tests rely on this being
// enough for Init to load the session.
void SeedSession(test::TFakeRegistry& reg, TRegRoot root, const std::u16string& name) {
  reg.SetString(root, std::u16string(kSessionsKey) + u"\\" + name, u"URL", u"https://" + name);
}

// Counts the ClipLock brackets around messages.
class TCountingPlugin final : public TTotalCmdARVPlugin {
 public:
  using TTotalCmdARVPlugin::TTotalCmdARVPlugin;
  // Records true on entering and false on leaving, so a test can check that every message is
  // wrapped in exactly one pair.
  void ClipLock(bool enter) override { Locks.push_back(enter); }
  std::vector<bool> Locks;
};

// Each test gets a fresh fake platform, client context and fake host; Start creates the plugin and
// calls Init with plugin number 3 and the fake host's callbacks.
class PluginTest : public ::testing::Test {
 protected:
  void Start() {
    Plugin = NewPlugin<TCountingPlugin>();
    InitResult = Plugin->Init(3, Host.Procedures());
  }
  // Walks one listing through FindFirst and FindNext and closes it. The handle can be passed out
  // so tests can check numbering; an invalid handle returns an empty list without calling
  // FindClose.
  std::vector<std::u16string> List(const std::u16string& path, std::uintptr_t* handle = nullptr) {
    std::vector<std::u16string> names;
    TFindData fd;
    const std::uintptr_t h = Plugin->FindFirst(0, path, fd);
    if (handle != nullptr) *handle = h;
    if (h == wfx::kInvalidHandle) return names;
    do names.push_back(fd.FileName);
    while (Plugin->FindNext(h, fd));
    Plugin->FindClose(h);
    return names;
  }

  // Plugins are built with the Linux host conventions; globalNumber 0 gives the unnumbered
  // instance.
  template <typename T = TTotalCmdARVPlugin>
  std::unique_ptr<T> NewPlugin(std::int32_t globalNumber = 0) {
    return std::make_unique<T>(P.Ports, Clients, kLinuxHostConventions, plugTotalCmd, globalNumber);
  }

  TFakePlatform P;
  TArvClientContext Clients{P.Ports};
  TFakeHost Host;
  std::unique_ptr<TCountingPlugin> Plugin;
  // 99 shows Init has not run yet.
  std::int32_t InitResult = 99;
};

TEST_F(PluginTest, InitLoadsSessionsAndHelpPages) {
  SeedSession(P.Registry, HKCU, u"Office");
  Start();
  EXPECT_EQ(InitResult, 0);
  // Number is the plugin number handed to Init, and PureModule is the module's file name without
  // folder or extension.
  EXPECT_EQ(Plugin->Number(), 3);
  EXPECT_EQ(Plugin->Module(), u"/opt/plugins/arcavel.wfx");
  EXPECT_EQ(Plugin->PureModule(), u"arcavel");
  EXPECT_NE(Plugin->Help1().find("F7"), std::string::npos);
  EXPECT_NE(Plugin->Help2().find("F8"), std::string::npos);
  EXPECT_EQ(Plugin->Cfg().SessionManager().Sessions().Count(), 1);
}

TEST_F(PluginTest, InitWithoutAnySessionsReportsFailureButKeepsWorking) {
  Start();
  // Init returns -1 when no session is stored, yet the sessions folder still lists its help entry.
  EXPECT_EQ(InitResult, -1);
  EXPECT_EQ(List(u"\\"), std::vector<std::u16string>{kHelpEntryName});
}

TEST_F(PluginTest, SessionsFolderListsTheHelpEntryThenEverySession) {
  SeedSession(P.Registry, HKCU, u"Office");
  SeedSession(P.Registry, HKCU, u"Lab");
  Start();
  std::uintptr_t handle = 0;
  // Sessions follow the help entry in name order, each with ".<ARV>" appended, whatever order they
  // were seeded in.
  EXPECT_EQ(List(u"\\", &handle), (std::vector<std::u16string>{kHelpEntryName, u"Lab.<ARV>", u"Office.<ARV>"}));
  // The first listing gets handle 1.
  EXPECT_EQ(handle, 1u);
  EXPECT_EQ(Plugin->SessionHandle(), ~0ULL);  // FindClose forgot it

  TFindData fd;
  const std::uintptr_t h = Plugin->FindFirst(0, u"\\", fd);
  EXPECT_EQ(h, 2u);  // every listing gets a new handle
  // The help entry carries attributes 0x21, and its size is the length of the Help1 text.
  EXPECT_EQ(fd.FileAttributes, 0x21u);
  EXPECT_EQ(fd.FileSizeHigh, 0u);
  EXPECT_EQ(fd.FileSizeLow, Plugin->Help1().size());
  // An unknown handle simply ends the listing.
  EXPECT_FALSE(Plugin->FindNext(h + 100, fd));
}

// Total Commander takes the markers of an unknown time and size; Double
// Commander stalls before copying such an entry and shows the size as -2, so
// it gets the plugin file's time and size 0.
TEST_F(PluginTest, FixedEntriesCarryMarkersOnlyWhereTheHostTakesThem) {
  SeedSession(P.Registry, HKCU, u"Office");
  P.Files.Content[P.Module.Path] = "plugin";
  const TFileTime installed = DateTimeToFileTimeEx(UnixMsToDateTime(1767225600000), false);
  // UnknownMarkers decides, per host convention, between the unknown-time and unknown-size markers
  // and the installed time with size 0.
  for (const THostConventions& host : {kWindowsHostConventions, kLinuxHostConventions}) {
    auto plugin = std::make_unique<TTotalCmdARVPlugin>(P.Ports, Clients, host, plugTotalCmd, 0);
    plugin->Init(0, Host.Procedures());
    const bool markers = host.UnknownMarkers;
    TFindData fd;
    const std::uintptr_t h = plugin->FindFirst(0, u"\\", fd);
    EXPECT_EQ(fd.LastWriteTime, markers ? kUnknownFileTime : installed);
    ASSERT_TRUE(plugin->FindNext(h, fd));
    EXPECT_EQ(fd.FileName, u"Office.<ARV>");
    EXPECT_EQ(fd.LastWriteTime, markers ? kUnknownFileTime : installed);
    EXPECT_EQ(fd.FileSizeLow, markers ? kUnknownSizeLow : 0u);
    // A path naming no session returns the back-to-sessions entry, which follows the same time and
    // size rule.
    EXPECT_EQ(plugin->FindFirst(0, u"\\Nope", fd), kBackToSessionsHandle);
    EXPECT_EQ(fd.LastWriteTime, markers ? kUnknownFileTime : installed);
    EXPECT_EQ(fd.FileSizeHigh, markers ? kUnknownSizeHigh : 0u);
  }
}

TEST_F(PluginTest, APathThatNamesNoSessionListsTheWayBack) {
  SeedSession(P.Registry, HKCU, u"Office");
  Start();
  // "\\Office" without its ".<ARV>" suffix names no session either.
  for (const char16_t* path : {u"\\Nope", u"\\Nope\\", u"\\Office"}) {
    TFindData fd;
    fd.Reserved0 = 0x12345678;
    // The single back entry has attributes 0x80000000, and Reserved0 is overwritten with
    // kUnixModeRegularFile in place of the seeded 0x12345678; FindNext on its handle ends at once.
    EXPECT_EQ(Plugin->FindFirst(0, path, fd), kBackToSessionsHandle);
    EXPECT_EQ(fd.FileName, kBackToSessionsEntryName);
    EXPECT_EQ(fd.FileAttributes, 0x80000000u);
    EXPECT_EQ(fd.Reserved0, kUnixModeRegularFile);
    EXPECT_FALSE(Plugin->FindNext(kBackToSessionsHandle, fd));
  }
}

TEST_F(PluginTest, NothingIsListedWhileTheSessionsFolderItselfIsWorkedOn) {
  SeedSession(P.Registry, HKCU, u"Office");
  Start();
  struct Case {
    // Deleting suppresses the listing only together with RemovePanel; Put, Get and Search each
    // suppress it on their own.
    bool Deleting, Remove, Put, Get, Search, Listed;
  } cases[] = {
      {true, true, false, false, false, false}, {true, false, false, false, false, true},
      {false, false, true, false, false, false}, {false, false, false, true, false, false},
      {false, false, false, false, true, false},
  };
  for (const auto& c : cases) {
    Plugin->SetDeleting(c.Deleting);
    Plugin->SetRemovePanel(c.Remove);
    Plugin->SetPutPanel(c.Put);
    Plugin->SetGetPanel(c.Get);
    Plugin->SetSearchPanel(c.Search);
    // Last error is reset first, so the check below sees a value set by this very listing.
    P.LastError.Set(0);
    EXPECT_EQ(!List(u"\\").empty(), c.Listed);
    if (!c.Listed) {
      EXPECT_EQ(P.LastError.Get(), ERROR_NO_MORE_FILES_CODE);
    }
  }
}

TEST_F(PluginTest, ASettingsStoreThatCanOnlyBeReadIsToldOnce) {
  SeedSession(P.Registry, HKCU, u"Office");
  P.Registry.ReadOnly = u"The settings file cannot be read.";
  Start();
  EXPECT_EQ(List(u"\\"), (std::vector<std::u16string>{kHelpEntryName, u"Office.<ARV>"}));
  List(u"\\");
  // Two listings show the store's read-only message only once, as a plain OK message, and listing
  // still works.
  ASSERT_EQ(Host.Requests.size(), 1u);
  EXPECT_EQ(Host.Requests[0].Type, wfx::RT_MsgOK);
  EXPECT_EQ(Host.Requests[0].Text, u"The settings file cannot be read.");
}

// A report line of a failure the client has no message for names the
// system's text of the last error (its number is the key); one without a
// client says "Internal error".
TEST_F(PluginTest, AReportLineWithoutTheServersMessageNamesTheSystemsError) {
  Start();
  TArvClient client(Clients);
  // The last error is set before AddDetail, so the first detail takes its system text and, as its
  // key, its number in decimal.
  P.LastError.Set(ERROR_WRITE_FAULT_CODE);
  Plugin->AddDetail(dopSaveRec, u"\\Office", u"a.txt", &client);
  // Without a client the detail falls back to the internal error message and key, whatever the
  // last error is.
  Plugin->AddDetail(dopSaveRec, u"\\Office", u"b.txt", nullptr);
  ASSERT_EQ(Plugin->Details().Count(), 2u);
  EXPECT_EQ(Plugin->Details().GetDetail(0).ErrorMsg(), u"The system cannot write to the specified device.");
  EXPECT_EQ(Plugin->Details().GetDetail(0).ErrorKey(), u"29");
  EXPECT_EQ(Plugin->Details().GetDetail(1).ErrorMsg(), u"Internal error");
  EXPECT_EQ(Plugin->Details().GetDetail(1).ErrorKey(), u"9999_INT_ERR");
}

TEST_F(PluginTest, HandlesWrapAfterTheLimit) {
  Start();
  // GlobalPluginHandle increments before it returns; 1999999999999999 is the last value handed
  // out, after which numbering restarts at 1.
  Plugin->SetLastPluginHandle(1999999999999998ULL);
  EXPECT_EQ(Plugin->GlobalPluginHandle(), 1999999999999999ULL);
  EXPECT_EQ(Plugin->GlobalPluginHandle(), 1u);
  EXPECT_EQ(Plugin->GlobalPluginHandle(), 2u);
}

TEST(ExecuteVerbs, MappedOrAnsweredAtOnce) {
  struct Case {
    const char16_t* Verb;
    std::optional<TVerbType> Mapped;
  } cases[] = {
      {u"open", vtOpen},           {u"OPEN", vtOpen},         {u"Properties", vtProperties},
      {u"quote cd x", vtCmdLine},  {u"QUOTE", vtCmdLine},     {u"quot", std::nullopt},
      {u"opened", std::nullopt},   {u"chmod 0644", std::nullopt}, {u"MODE A", std::nullopt},
      {u"", std::nullopt},
  };
  // Matching ignores case and needs whole words: "quote" may stand alone or be followed by a
  // command, while "quot", "opened", chmod and MODE verbs yield no mapping.
  for (const auto& c : cases) EXPECT_EQ(MapExecuteVerb(c.Verb), c.Mapped) << Utf16ToUtf8(c.Verb);
}

TEST_F(PluginTest, AModeVerbWithoutANameOnlyRecordsTheMainWindow) {
  struct Case {
    const char16_t* Verb;
    const char16_t* Name;
    std::uintptr_t MainHandle;
  } cases[] = {
      {u"MODE A", u"\\x", 0}, {u"mode a", u"", 0}, {u"MODE A", u"", 11},
      {u"MODE I", u"", 11},   {u"MODE X", u"", 0}, {u"chmod 0644", u"", 0},
  };
  // Every verb returns FS_EXEC_OK and leaves the name as given. Only an upper-case "MODE A" or
  // "MODE I" with an empty name records the window handle 11; lower-case, another letter, a name
  // or chmod leave MainHandle at 0.
  for (const auto& c : cases) {
    auto plugin = NewPlugin();
    std::u16string name = c.Name;
    EXPECT_EQ(plugin->ExecuteFile(11, name, c.Verb), wfx::FS_EXEC_OK);
    EXPECT_EQ(plugin->MainHandle(), c.MainHandle);
    EXPECT_EQ(name, c.Name);
  }
}

// Double Commander sets the default parameters before and again after
// FsInitW, Total Commander after it: both orders leave a working plugin.
TEST_F(PluginTest, DefaultParamsBeforeOrAfterInit) {
  SeedSession(P.Registry, HKCU, u"Office");
  // A fresh plugin for each order: Version reflects the last SetDefaultParams call, and the
  // sessions listing works either way.
  for (bool paramsFirst : {true, false}) {
    Plugin = NewPlugin<TCountingPlugin>();
    if (paramsFirst) Plugin->SetDefaultParams(2, 1);
    EXPECT_EQ(Plugin->Init(0, Host.Procedures()), 0);
    Plugin->SetDefaultParams(2, paramsFirst ? 1 : 3);
    EXPECT_EQ(Plugin->Version().Major, 2);
    EXPECT_EQ(Plugin->Version().Minor, paramsFirst ? 1 : 3);
    EXPECT_EQ(List(u"\\"), (std::vector<std::u16string>{kHelpEntryName, u"Office.<ARV>"})) << paramsFirst;
  }
}

TEST_F(PluginTest, MessagesGoThroughTheRequestCallbackInsideClipLock) {
  Start();
  struct Case {
    std::int32_t Flags;
    bool Answer;
    std::int32_t RequestType;
    std::int32_t Result;
  } cases[] = {
      {0x40009, true, wfx::RT_MsgYesNo, 0},      {0x40009, false, wfx::RT_MsgYesNo, 1},
      {0x40001, true, wfx::RT_MsgYesNo, 0},      {0x30000, true, wfx::RT_MsgYesNo, 0},
      {0x10008, true, wfx::RT_MsgOK, 0},         {0x10009, true, wfx::RT_MsgOK, 0},
      {0x10001, false, wfx::RT_MsgOK, 1},        {0x20000, true, wfx::RT_MsgOKCancel, 0},
      {0, false, wfx::RT_MsgOKCancel, 1},        {0x50008, true, wfx::RT_MsgOKCancel, 0},
  };
  for (const auto& c : cases) {
    Host.Requests.clear();
    Plugin->Locks.clear();
    Host.Answers = {c.Answer};
    EXPECT_EQ(Plugin->ShowMessageDlg(u"Title", u"Text", c.Flags), c.Result);
    ASSERT_EQ(Host.Requests.size(), 1u);
    EXPECT_EQ(Host.Requests[0].Type, c.RequestType);
    // The request carries the plugin number 3 given to Init.
    EXPECT_EQ(Host.Requests[0].PluginNr, 3);
    EXPECT_EQ(Host.Requests[0].Title, u"Title");
    EXPECT_EQ(Host.Requests[0].Text, u"Text");
    EXPECT_EQ(Plugin->Locks, (std::vector<bool>{true, false}));
  }
}

TEST_F(PluginTest, WithoutARequestCallbackAMessageIsNotConfirmed) {
  Plugin = NewPlugin<TCountingPlugin>();
  // Without Init there is no request callback, so the question returns 1, though ClipLock is still
  // entered and left.
  EXPECT_EQ(Plugin->ShowMessageDlg(u"T", u"M", kMsgQuestion), 1);
  EXPECT_EQ(Plugin->Locks, (std::vector<bool>{true, false}));
}

// A file manager writes up to maxlen characters and then its terminator.
TEST_F(PluginTest, APromptTakesWhatTheHostWritesUpToMaxlen) {
  Start();
  struct Case {
    const char16_t* Typed;
    std::int32_t MaxLen;
    const char16_t* Answer;
  } cases[] = {{u"short", 8, u"short"}, {u"exactly8", 8, u"exactly8"}, {u"much longer than eight", 8, u"much lon"},
               {u"x", 1, u"x"}};
  // Each case queues what the host types; the result replaces the prefilled text and is cut to
  // MaxLen characters, so the 22-character text with MaxLen 8 becomes its first 8.
  for (const auto& c : cases) {
    Host.Typed = {c.Typed};
    TSecureText answer = u"prefilled";
    EXPECT_TRUE(Plugin->Request(wfx::RT_Password, u"Login", u"Password:", &answer, c.MaxLen));
    EXPECT_EQ(answer, c.Answer);
  }
  // A false answer makes Request return false and leaves the text as it was.
  Host.Answers = {false};
  TSecureText kept = u"kept";
  EXPECT_FALSE(Plugin->Request(wfx::RT_Password, u"Login", u"Password:", &kept, 8));
  EXPECT_EQ(kept, u"kept") << "a cancelled prompt changes nothing";
}

TEST_F(PluginTest, TemporaryTargets) {
  // TEMP adds its folder, while an empty TMP adds none, so an empty path is never temporary.
  P.Folders.Env[u"TEMP"] = u"D:\\Scratch";
  P.Folders.Env[u"TMP"] = u"";
  Start();
  struct Case {
    const char16_t* Path;
    bool InTemp, AnyExt, TmpExt;
  } cases[] = {
      {u"", false, false, false},
      {u"c:\\users\\ann\\appdata\\local\\temp\\x.tmp", true, true, true},
      {u"C:\\Users\\Ann\\AppData\\Local\\Viewer\\doc.pdf", true, true, false},
      {u"C:\\Users\\Ann\\AppData\\Local\\Viewer\\doc.TmP", true, true, true},
      {u"d:\\scratch\\f.txt", true, true, false},
      {u"C:\\Work\\f.tmp", false, false, false},
  };
  // Comparison ignores case, and both TEMP and any folder below AppData\\Local count as temporary.
  // With true as its second argument InterPluginOrTempCopy also needs a ".tmp" extension, matched
  // ignoring case.
  for (const auto& c : cases) {
    EXPECT_EQ(Plugin->InTemporary(c.Path), c.InTemp);
    EXPECT_EQ(Plugin->InterPluginOrTempCopy(c.Path, false), c.AnyExt);
    EXPECT_EQ(Plugin->InterPluginOrTempCopy(c.Path, true), c.TmpExt);
  }
}

TEST_F(PluginTest, RootNameVersionAndDisconnect) {
  Start();
  EXPECT_EQ(Plugin->RootName(), "Arcavel");
  // Global number 0 gives the plain root name and an empty number string; number 2 appends "2" to
  // both.
  EXPECT_EQ(Plugin->GlobalNumberStr(), u"");
  auto second = NewPlugin(2);
  EXPECT_EQ(second->RootName(), "Arcavel2");
  EXPECT_EQ(second->GlobalNumberStr(), u"2");
  Plugin->SetDefaultParams(2, 1);
  EXPECT_EQ(Plugin->Version().Major, 2);
  EXPECT_EQ(Plugin->Version().Minor, 1);
  Plugin->Panels().AddObject(u"Office", std::make_unique<TPluginARVCommonPanel>(Plugin.get(), 3, u"Office", 5));
  // Disconnect empties Panels and resets LastUsedPanelIndex to -1.
  Plugin->Disconnect();
  EXPECT_EQ(Plugin->Panels().Count(), 0);
  EXPECT_EQ(Plugin->LastUsedPanelIndex(), -1);
}

TEST_F(PluginTest, UnloadWritesModifiedSettingsBack) {
  SeedSession(P.Registry, HKCU, u"Office");
  Start();
  Plugin->Cfg().SetErrorGrouping(true);
  // Destroying the plugin writes the changed settings back, here error grouping as DWORD 1 under
  // kConfigKey.
  Plugin.reset();
  EXPECT_EQ(P.Registry.GetDword(HKCU, kConfigKey, u"Error grouping"), 1u);
  // The session lacked its numbers, so it was completed on the way out.
  EXPECT_EQ(P.Registry.GetDword(HKCU, std::u16string(kSessionsKey) + u"\\Office", u"Display Help Folder"), 1u);
}

}  // namespace
}  // namespace arcavel

// The engine bridge against scanning libraries with scripted behaviour, loaded by file name:
// loading and binding, the engine's initialisation and release, one module update, the
// quarantine.
#include "engine/cml_line_scanner.h"

#include <gtest/gtest.h>

#include "base/log.h"
#include "tests/engine/carried_library.h"
#include "tests/engine/scripted_library_client.h"
#include "tests/support/win_test_support.h"

namespace qws {
namespace {

// Builds the config of an engine over the scripted library's folder, with the second field set to
// true. That field selects the "_a" variant, which the other tests load by hand. Language 0 is the
// default; a value such as 1033 reaches the library as set_language(1033).
EngineConfig AntiStealth(const ScriptedLibrary& library, uint32_t language = 0) {
  return {library.folder(), true, language, L"", library.carried()};
}

// Both opens pass false, so the plain "qlxs_apiW" name is tried. The log names it without ".dll"
// and with a trailing space. An empty folder leaves just "\qlxs_apiW"; the folder "none" gives the
// full path.
TEST(ScannerLibrary, AMissingLibraryIsLoggedWithItsPath) {
  test::TempFolder logs;
  SetLogFolder(logs.path());
  EXPECT_EQ(ScannerEngine::Open({L"", false, 0, L"", test::ProgramLibraries()}), nullptr);
  EXPECT_EQ(ScannerEngine::Open({logs / L"none", false, 0, L"", test::ProgramLibraries()}), nullptr);
  const std::string log = test::ReadFileBytes(logs / L"log.txt");
  SetLogFolder(L".");
  EXPECT_NE(log.find(" CmlLineScanner cannot load dll:\\qlxs_apiW "), std::string::npos) << "an empty folder: " << log;
  // The wide temporary path is narrowed by copying each code unit, so this comparison relies on
  // the path being plain ASCII.
  const std::string expectedPath = "CmlLineScanner cannot load dll:" +
                                   std::string(logs.path().begin(), logs.path().end()) + "\\none\\qlxs_apiW ";
  EXPECT_NE(log.find(expectedPath), std::string::npos) << log;
  // Log lines end with CR LF.
  EXPECT_NE(log.find("\r\n"), std::string::npos);
}

// The incomplete library lacks a required export. It still loads, but complete() is false, so Open
// refuses it before any call and without a log line. The noinfo library is complete but lacks the
// information exports. The default scripted library also exposes the optional abort export.
TEST(ScannerLibrary, RequiredAndOptionalExports) {
  {
    ScriptedLibrary library(L"scripted_incomplete.dll");
    const auto loaded = ScannerLibrary::Load(library.folder() + L"\\qlxs_apiW_a", library.carried().antiStealth);
    ASSERT_NE(loaded, nullptr);
    EXPECT_FALSE(loaded->complete());
    EXPECT_EQ(loaded->table().m_qlxs_scanner_abort, nullptr) << "the optional export beyond the 44";
    EXPECT_EQ(ScannerEngine::Open(AntiStealth(library)), nullptr);
    EXPECT_EQ(library.Log(), "") << "a missing export writes no log line";
    EXPECT_EQ(library.Calls(), "") << "an incomplete library is not driven at all";
  }
  {
    ScriptedLibrary library(L"scripted_noinfo.dll");
    const auto loaded = ScannerLibrary::Load(library.folder() + L"\\qlxs_apiW_a", library.carried().antiStealth);
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->complete());
    EXPECT_EQ(loaded->table().m_qlxs_scanner_info_list_count, nullptr);
    // Preset to 5 so that the check below proves Open writes 0 rather than keeping an older build.
    g_engineBuild = 5;
    EXPECT_NE(ScannerEngine::Open(AntiStealth(library)), nullptr);
    EXPECT_EQ(g_engineBuild.load(), 0u) << "without the information exports the build stays 0";
  }
  {
    ScriptedLibrary library;
    EXPECT_NE(ScannerLibrary::Load(library.folder() + L"\\qlxs_apiW_a", library.carried().antiStealth)
                  ->table()
                  .m_qlxs_scanner_abort,
              nullptr);
  }
}

TEST(InitEngine, FillsTheSetupCreatesTheScannerAndStartsTelemetry) {
  ScriptedLibrary library;
  library.Set("build", 23456);
  std::shared_ptr<ScannerEngine> engine = ScannerEngine::Open(AntiStealth(library, 1033));
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(g_engineBuild.load(), 23456u);
  EXPECT_TRUE(engine->modulesLoaded());
  // The exact order of calls at open: global setup, language, scanner, module reload, build
  // information, then telemetry (ferry) creation, start and setup.
  EXPECT_EQ(library.Calls(),
            "global_setup_create;set_language(1033);scanner_create;reload;info_count;info_item;"
            "ferry_setup_create;ferry_create;ferry_start;ferry_setup_set;");

  // LastSetup is the setup structure the library last received. Every subfolder ends with a
  // backslash but the base folder does not, and the ferry cache folder is also created on disk.
  const qlxs_global_setup& setup = library.LastSetup();
  const std::wstring base = library.folder();
  EXPECT_EQ(setup.flags, 0u);
  EXPECT_EQ(std::wstring(setup.base_folder), base);
  EXPECT_EQ(std::wstring(setup.modules_folder), base + L"\\Modules\\");
  EXPECT_EQ(std::wstring(setup.quarantine_folder), base + L"\\Quarantine\\");
  EXPECT_EQ(std::wstring(setup.ferry_cache_folder), base + L"\\Ferry_Cache\\");
  EXPECT_TRUE(test::FolderExists(base + L"\\Ferry_Cache"));
  const std::wstring url = setup.update_url;
  EXPECT_EQ(url.substr(0, 7), L"http://");
  EXPECT_EQ(url.substr(url.size() - 21), L"/download/engineqws3/");

  // Dropping the last shared pointer tears everything down in reverse: ferry setup, send and
  // destroy, then the scanner, then the global setup.
  engine.reset();
  EXPECT_NE(library.Calls().find("ferry_setup_set;ferry_send;ferry_destroy;scanner_destroy;global_setup_destroy;"),
            std::string::npos)
      << library.Calls();
  // Only ferry_create and ferry_setup_set log an "OK" line after their call.
  EXPECT_EQ(library.Log(),
            "Call m_qlxs_ferry_setup_create\nCall m_qlxs_ferry_create\nm_qlxs_ferry_create OK\n"
            "Call m_qlxs_ferry_start_send_thread\nCall m_qlxs_ferry_setup_set\nm_qlxs_ferry_setup_set OK\n"
            "Call m_qlxs_ferry_send\nCall m_qlxs_ferry_destroy\n");
  EXPECT_TRUE(library.UnloadedOnceReleased()) << "the engine let go of the library";
}

TEST(InitEngine, FailuresOnTheWay) {
  {
    ScriptedLibrary library;
    // The suffix of a key is the index of the call it scripts; ".0" is the first reload, which is
    // the one at open.
    library.Set("reload_result.0", -1);
    std::shared_ptr<ScannerEngine> engine = ScannerEngine::Open(AntiStealth(library));
    ASSERT_NE(engine, nullptr) << "the scanner exists without modules";
    EXPECT_FALSE(engine->modulesLoaded());
    EXPECT_EQ(library.Calls().find("ferry"), std::string::npos) << "no telemetry without modules";
    engine.reset();
    // Even though no ferry call was made at open, teardown still issues ferry_send and
    // ferry_destroy before the scanner is destroyed.
    EXPECT_NE(library.Calls().find("ferry_send;ferry_destroy;scanner_destroy"), std::string::npos);
  }
  {
    ScriptedLibrary library;
    // A failing scanner_create makes Open return null and log the library's error code. The global
    // setup made before it is destroyed and the library unloaded.
    library.Set("scanner_create_fails", 1);
    EXPECT_EQ(ScannerEngine::Open(AntiStealth(library)), nullptr);
    EXPECT_EQ(library.Log(), "can not get scanner. e_gle=37126\r\n");
    EXPECT_NE(library.Calls().find("global_setup_destroy;"), std::string::npos) << "what was made is released";
    EXPECT_TRUE(library.UnloadedOnceReleased());
  }
  {
    ScriptedLibrary library;
    // A failing ferry_create stops telemetry before ferry_start but leaves the engine usable, and
    // no "OK" line follows the create.
    library.Set("ferry_create_result", -1);
    const std::shared_ptr<ScannerEngine> engine = ScannerEngine::Open(AntiStealth(library));
    EXPECT_NE(engine, nullptr);
    EXPECT_EQ(library.Calls().find("ferry_start"), std::string::npos);
    EXPECT_EQ(library.Log(), "Call m_qlxs_ferry_setup_create\nCall m_qlxs_ferry_create\n");
  }
}

// Only the carried bytes are set; every other member of the environment keeps its default.
UpdateEnvironment Carrying(const CarriedLibraries& carried) {
  UpdateEnvironment environment;
  environment.carried = carried;
  return environment;
}

// One module update on an engine the session opened, its bar's values collected.
class UpdateEngineTest : public testing::Test {
 protected:
  // The work folder is always forced to the library's folder. Each progress value is appended to
  // bar_, and OpenUpdateBridge reports its status through opened, where 0 is expected.
  void Run(const UpdateRequest& request = {}) {
    UpdateRequest withFolder = request;
    withFolder.workFolder = library_.folder();
    UpdateSession session(withFolder, environment_, [this](int32_t percent) { bar_.push_back(percent); });
    int opened = -1;
    std::shared_ptr<ScannerEngine> engine = session.OpenUpdateBridge(opened);
    ASSERT_EQ(opened, 0);
    ASSERT_NE(engine, nullptr);
    session.UpdateEngine(*engine, {});
    succeeded_ = session.updateSucceeded();
    failed_ = session.updateFailed();
    percentage_ = session.percentageReached();
  }
  // library_ must stay declared before environment_: members are initialised in declaration order,
  // and environment_ reads library_.carried().
  ScriptedLibrary library_;
  UpdateEnvironment environment_ = Carrying(library_.carried());
  std::vector<int32_t> bar_;
  bool succeeded_ = false, failed_ = false;
  int32_t percentage_ = 0;
};

TEST_F(UpdateEngineTest, ProgressRunsToOneHundredAndTheBuildIsLogged) {
  // A total of 1000 delivered in 4 chunks. The bar must never decrease and must end at 100.
  library_.Set("progress_total.0", 1000);
  library_.Set("progress_chunks.0", 4);
  library_.Set("build", 24000);
  Run();
  EXPECT_TRUE(succeeded_);
  EXPECT_FALSE(failed_);
  ASSERT_FALSE(bar_.empty());
  EXPECT_EQ(bar_.back(), 100);
  EXPECT_TRUE(std::is_sorted(bar_.begin(), bar_.end())) << "the bar never goes back";
  EXPECT_EQ(percentage_, 100);
  EXPECT_EQ(g_engineBuild.load(), 24000u);
  // This build line ends with LF alone, unlike the CR LF lines of the update log.
  EXPECT_NE(library_.Log().find("g_uiModuleBuild: 24000\n"), std::string::npos);
  EXPECT_NE(library_.Calls().find("set_update_callbacks;update;version;info_count;info_item;"),
            std::string::npos)
      << library_.Calls();
}

TEST_F(UpdateEngineTest, UpToDateCountsAsSuccessAndStillReloads) {
  // The update returns -1 with error 0xD003, which the log prints in decimal as 53251. The session
  // still counts this as success and reloads the modules.
  library_.Set("update_result.0", -1);
  library_.Set("update_error.0", 0xD003);
  library_.Set("update_flags.0", 1);
  Run();
  EXPECT_TRUE(succeeded_);
  EXPECT_NE(library_.Log().find("qlxs_scanner_update returned -1 qlxs_gle=53251\r\n"), std::string::npos);
  EXPECT_NE(library_.Log().find("qlxs_scanner_reload returned 0\r\n"), std::string::npos);
}

TEST_F(UpdateEngineTest, AFailedReloadAfterTheDownloadFailsTheUpdate) {
  library_.Set("update_flags.0", 1);
  // Index 1 is the reload that follows the download. Its failure alone turns a successful download
  // into a failed update.
  library_.Set("reload_result.1", -1);  // the first reload is the one of the open
  Run();
  EXPECT_FALSE(succeeded_);
  EXPECT_TRUE(failed_);
  EXPECT_NE(library_.Log().find("qlxs_scanner_reload returned -1\r\n"), std::string::npos);
}

// Error 0x9105 after a download removes the whole Modules folder, including the damaged file. The
// update is then run once more, and that run succeeds with the default script.
TEST_F(UpdateEngineTest, DamagedModulesAreRemovedAndTheUpdateRepeatedOnce) {
  CreateDirectoryW((library_.folder() + L"\\Modules").c_str(), nullptr);
  test::WriteFileBytes(library_.folder() + L"\\Modules\\main.ndb", "damaged");
  library_.Set("update_result.0", -1);
  library_.Set("update_error.0", 0x9105);
  Run();
  EXPECT_FALSE(test::FolderExists(library_.folder() + L"\\Modules"));
  EXPECT_TRUE(succeeded_);
  const std::string calls = library_.Calls();
  EXPECT_NE(calls.find("update;update;"), std::string::npos) << calls;
}

// Trace: update 0 fails with 0x9205 (logged as 37381), so proxies are discovered once. The entry
// with an empty host is not tried: had it used update 1, first.proxy would have met update 2 and
// succeeded. first.proxy fails with 0xA011 (40977), and second.proxy succeeds with update 2.
TEST_F(UpdateEngineTest, ConnectionFailureTriesTheDiscoveredProxiesInOrder) {
  library_.Set("update_result.0", -1);
  library_.Set("update_error.0", 0x9205);
  library_.Set("update_result.1", -1);
  library_.Set("update_error.1", 0xA011);
  library_.Set("update_result.2", 0);
  int asked = 0;
  environment_.discoverProxies = [&] {
    ++asked;
    return std::vector<Proxy>{{u"", 1, u"", u""},
                              {u"first.proxy", 3128, u"u", u"p"},
                              {u"second.proxy", 8080, u"", u""},
                              {u"third.proxy", 80, u"", u""}};
  };
  Run();
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(succeeded_);
  const std::string log = library_.Log();
  EXPECT_NE(log.find("Update failed (37381). Trying proxy first.proxy:3128\r\nfinished. ret_update=-1 e_gle=40977\r\n"
                     "Update failed (40977). Trying proxy second.proxy:8080\r\nfinished. ret_update=0 e_gle=0\r\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("third.proxy"), std::string::npos) << "the first success ends the search";
  // The setup that worked stays the last one handed to the library.
  EXPECT_EQ(std::wstring(library_.LastSetup().proxy_host), L"second.proxy");
  EXPECT_EQ(library_.LastSetup().proxy_port, 8080u);
}

// A proxy given in the request skips discovery entirely. A connection failure through it fails the
// update, with no fallback, and all four of its fields reach the setup.
TEST_F(UpdateEngineTest, ACustomProxyIsUsedAloneEvenWhenItCannotConnect) {
  library_.Set("update_result.0", -1);
  library_.Set("update_error.0", 0x9205);
  int asked = 0;
  environment_.discoverProxies = [&] {
    ++asked;
    return std::vector<Proxy>{};
  };
  UpdateRequest request;
  request.proxy = Proxy{u"my.proxy", 8888, u"me", u"secret"};
  Run(request);
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(failed_);
  const qlxs_global_setup& setup = library_.LastSetup();
  EXPECT_EQ(std::wstring(setup.proxy_host), L"my.proxy");
  EXPECT_EQ(setup.proxy_port, 8888u);
  EXPECT_EQ(std::wstring(setup.proxy_user), L"me");
  EXPECT_EQ(std::wstring(setup.proxy_password), L"secret");
}

using AddQuarantine = void (*)(uint32_t, const wchar_t*, const wchar_t*, int);

TEST(Quarantine, ListsDrivePathsAndRestoresOnlyWhatSucceeded) {
  ScriptedLibrary library;
  // The export is looked up in the "_a" module the scripted library already holds loaded;
  // GetModuleHandleW does not load it.
  auto add = reinterpret_cast<AddQuarantine>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW((library.folder() + L"\\qlxs_apiW_a.dll").c_str()),
                     "qlxs_script_add_quarantine")));
  ASSERT_NE(add, nullptr);
  add(1, L"C:\\Users\\me\\bad.exe", L"Win32.Trojan.Test", -1);
  add(2, L"\\\\server\\share\\bad.exe", L"Net.Worm", 0);
  // Four items are added but only three entries are read back, because the one with null strings
  // is not delivered.
  add(3, nullptr, nullptr, 0);  // the library cannot deliver this one
  add(4, L"D:\\deep\\pua.exe", L"", 0);
  CmlLineScanner bridge;
  bridge.environment.carried = library.carried();
  ASSERT_EQ(bridge.OpenScanBridge(library.folder(), true), 0);

  Quarantine& quarantine = bridge.ReadQuarantine();
  ASSERT_EQ(quarantine.entries().size(), 3u);
  auto& records = quarantine.records();
  // entryIndex points into entries(): records 0 and 1 map to entries 0 and 2. An empty threat name
  // is shown as ".".
  ASSERT_EQ(records.size(), 2u) << "the network path is listed but not shown";
  EXPECT_EQ(records[0].threatName, L"Win32.Trojan.Test");
  EXPECT_EQ(records[0].entryIndex, 0u);
  EXPECT_EQ(records[1].formerPath, L"D:\\deep\\pua.exe");
  EXPECT_EQ(records[1].threatName, L".");
  EXPECT_EQ(records[1].entryIndex, 2u);
  EXPECT_TRUE(quarantine.HasUnrestoredRecord());

  // Index 0 is item 1, whose last argument was -1. Index 2 is item 4, which is restored and then
  // deleted. Index 3 is past the three entries.
  EXPECT_FALSE(bridge.RestoreFromQuarantine(0)) << "the library refused";
  EXPECT_TRUE(bridge.RestoreFromQuarantine(2));
  EXPECT_FALSE(bridge.RestoreFromQuarantine(3)) << "out of range";
  const std::string calls = library.Calls();
  EXPECT_NE(calls.find("restore 1;restore 4;delete 4;"), std::string::npos) << calls;
  EXPECT_EQ(calls.find("delete 1;"), std::string::npos) << "a failed restore keeps the quarantined copy";

  // HasUnrestoredRecord reads only the records' restored flags, so setting them all clears it.
  for (auto& record : records) record.restored = true;
  EXPECT_FALSE(quarantine.HasUnrestoredRecord());

  library.Set("quarantine_fails", 1);
  // The same Quarantine object is refilled. A failed read empties both its entries and its
  // records.
  bridge.ReadQuarantine();
  EXPECT_TRUE(quarantine.entries().empty());
  EXPECT_TRUE(quarantine.records().empty());

  // A closed bridge has no quarantine to read or restore from.
  bridge.Close();
  // The library works again here, so the empty result below comes from the closed bridge alone.
  library.Set("quarantine_fails", 0);
  EXPECT_TRUE(bridge.ReadQuarantine().entries().empty());
  EXPECT_FALSE(bridge.RestoreFromQuarantine(0));
}

}  // namespace
}  // namespace qws

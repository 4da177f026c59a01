// The check between the work folder and the loader, on real files under Wine: a library file is
// loaded only while it is held with the bytes the program carries (here the real anti-stealth
// variant). Another file there is restored first; one that another program keeps from being
// rewritten or moved is never loaded. The other file is the scripted library, which writes
// "loaded;" into its call log file as soon as anything loads it.
#include "engine/scanner_library.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/log.h"
#include "engine/cml_line_scanner.h"
#include "engine/engine_codes.h"
#include "engine/library_extraction.h"
#include "tests/engine/carried_library.h"
#include "tests/support/win_test_support.h"

namespace qws {
namespace {

enum class Content { Carried, Other, None };

// The handle another program keeps open on the file while the library is loaded.
struct Holder {
  DWORD access = 0;  // 0: nobody holds it
  DWORD share = 0;
};

struct Case {
  const char* name;
  Content content;
  Holder holder;
  bool loads;
  const char* logged;  // a part of the log line, or nothing logged
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

const Case kCases[] = {
    {"the carried library", Content::Carried, {}, true, nullptr},
    {"another library, free to rewrite", Content::Other, {}, true, "differed from the program's own; rewritten"},
    {"another library held by a reader who lets it be moved", Content::Other,
     {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE}, true, "moved aside and written anew"},
    {"the carried library held by a writer, who could change it after the check", Content::Carried,
     {GENERIC_WRITE, kShareAll}, true, "moved aside and written anew"},
    {"another library held against writers and deleters", Content::Other, {GENERIC_READ, FILE_SHARE_READ}, false,
     "was replaced by another program and could not be restored"},
    {"another library held by a writer who does not let it be moved", Content::Other,
     {GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE}, false,
     "was replaced by another program and could not be restored"},
    {"no library at all", Content::None, {}, false, "CmlLineScanner cannot load dll:"},
};

class LibraryCheck : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(carried_.empty()) << "the built anti-stealth variant is missing";
    ASSERT_FALSE(other_.empty()) << "the scripted library is missing";
    SetEnvironmentVariableW(L"QLXS_SCRIPT_LOG", calls_.c_str());
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"QLXS_SCRIPT_LOG", nullptr);
    SetLogFolder(L".");
  }
  // Whether the scripted library was ever loaded into this process.
  bool OtherWasLoaded() const { return test::ReadFileBytes(calls_).find("loaded;") != std::string::npos; }

  const std::string_view carried_ = test::ProgramLibraries().antiStealth;
  const std::string other_ = test::ReadFileBytes(test::BinFolder() + L"\\scripted_full.dll");
  test::TempFolder logs_;
  const std::wstring calls_ = logs_ / L"calls.txt";
};

TEST_F(LibraryCheck, OnlyTheCarriedBytesAreLoaded) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    test::TempFolder work;
    SetLogFolder(work.path());
    const std::wstring file = work / L"qlxs_apiW_a.dll";
    if (c.content != Content::None)
      test::WriteFileBytes(file, c.content == Content::Carried ? std::string(carried_) : other_);
    ScopedHandle holder;
    if (c.holder.access) {
      holder.reset(CreateFileW(file.c_str(), c.holder.access, c.holder.share, nullptr, OPEN_EXISTING, 0, nullptr));
      ASSERT_TRUE(holder.is_valid());
    }

    bool replaced = true;
    std::shared_ptr<ScannerLibrary> library = ScannerLibrary::Load(work / L"qlxs_apiW_a", carried_, &replaced);
    const HMODULE module = GetModuleHandleW(file.c_str());
    if (c.loads) {
      ASSERT_NE(library, nullptr);
      EXPECT_TRUE(library->complete());
      EXPECT_FALSE(replaced);
      ASSERT_NE(module, nullptr);
      EXPECT_EQ(GetProcAddress(module, "qlxs_script_set"), nullptr) << "the scripted library was loaded";
      EXPECT_TRUE(test::ReadFileBytes(file) == carried_) << "the file does not hold the carried bytes";
    } else {
      EXPECT_EQ(library, nullptr);
      EXPECT_EQ(module, nullptr) << "a module was loaded from the file";
      EXPECT_EQ(replaced, c.content == Content::Other);
      EXPECT_EQ(test::ReadFileBytes(file), c.content == Content::Other ? other_ : "") << "the file was changed";
    }
    const std::string log = test::ReadFileBytes(work / L"log.txt");
    if (c.logged)
      EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    else
      EXPECT_EQ(log, "");
    library.reset();
    EXPECT_EQ(GetModuleHandleW(file.c_str()), nullptr) << "the library stayed loaded";
  }
  EXPECT_FALSE(OtherWasLoaded());
}

// The hold that the check leaves keeps every way of putting another file in place out until the
// loader has the file; without it the same swap goes through.
TEST_F(LibraryCheck, AFileCannotBeSwappedBetweenTheCheckAndTheLoad) {
  test::TempFolder work;
  SetLogFolder(work.path());
  const std::wstring file = work / L"qlxs_apiW_a.dll";
  const std::wstring other = work / L"other.dll";
  test::WriteFileBytes(file, std::string(carried_));
  test::WriteFileBytes(other, other_);

  HeldLibraryFile held = HoldCarriedLibrary(file, carried_, false);
  ASSERT_TRUE(held.holdsCarried());
  EXPECT_EQ(held.state, LibraryFileState::Carried);
  EXPECT_FALSE(ScopedHandle(CreateFileW(file.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr)))
      << "opened for writing";
  EXPECT_FALSE(ScopedHandle(CreateFileW(file.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr)))
      << "opened for deleting";
  EXPECT_FALSE(CopyFileW(other.c_str(), file.c_str(), FALSE)) << "copied over";
  EXPECT_FALSE(MoveFileExW(other.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING)) << "replaced by a rename";
  EXPECT_FALSE(MoveFileExW(file.c_str(), (work / L"aside.dll").c_str(), 0)) << "renamed away";
  EXPECT_FALSE(DeleteFileW(file.c_str())) << "deleted";

  ScopedModule module(LoadLibraryW(file.c_str()));
  ASSERT_TRUE(module.is_valid()) << "the hold keeps the loader out as well";
  EXPECT_EQ(GetProcAddress(module.get(), "qlxs_script_set"), nullptr);
  module.reset();
  held.hold.reset();

  EXPECT_TRUE(CopyFileW(other.c_str(), file.c_str(), FALSE)) << "nothing else kept the swap out";
  EXPECT_EQ(HoldCarriedLibrary(file, carried_, false).state, LibraryFileState::Restored);
  EXPECT_TRUE(test::ReadFileBytes(file) == carried_);
  EXPECT_FALSE(OtherWasLoaded());
}

// Both bridges name the reason, and the update leaves the modules of an earlier run as they are:
// a library that is not ours says nothing about them.
TEST_F(LibraryCheck, TheBridgesTellAReplacedLibraryAndTheModulesStay) {
  test::TempFolder work;
  SetLogFolder(work.path());
  std::vector<ScopedHandle> holders;
  for (const wchar_t* name : {L"qlxs_apiW.dll", L"qlxs_apiW_a.dll"}) {
    test::WriteFileBytes(work / name, other_);
    holders.emplace_back(CreateFileW((work / name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holders.back().is_valid());
  }
  CreateDirectoryW((work / L"Modules").c_str(), nullptr);
  test::WriteFileBytes(work / L"Modules\\main.ndb", "earlier modules");

  CmlLineScanner bridge;
  bridge.environment.carried = test::ProgramLibraries();
  bridge.environment.freeSpace = [](const std::wstring&) { return 1ull << 40; };
  ScanFailure failure = ScanFailure::None;
  EXPECT_EQ(bridge.OpenScanBridge(work.path(), false, &failure), kScanOpenFailed);
  EXPECT_EQ(failure, ScanFailure::LibraryReplaced);

  UpdateSession session({work.path(), false, std::nullopt}, bridge.environment, nullptr);
  int opened = kEngineOk;
  EXPECT_EQ(session.OpenUpdateBridge(opened), nullptr);
  EXPECT_EQ(opened, kUpdateLibraryReplaced);
  EXPECT_EQ(bridge.Update({work.path(), false, std::nullopt}, {}, {}), UpdateOutcome::NoUsableModules);
  EXPECT_EQ(test::ReadFileBytes(work / L"Modules\\main.ndb"), "earlier modules");
  EXPECT_FALSE(bridge.IsOpen());
  EXPECT_FALSE(OtherWasLoaded());
}

// Without carried bytes to compare with, nothing is written and nothing is loaded.
TEST_F(LibraryCheck, NothingCarriedNothingLoaded) {
  test::TempFolder work;
  SetLogFolder(work.path());
  const std::wstring file = work / L"qlxs_apiW_a.dll";
  test::WriteFileBytes(file, other_);
  bool replaced = true;
  EXPECT_EQ(ScannerLibrary::Load(work / L"qlxs_apiW_a", {}, &replaced), nullptr);
  EXPECT_FALSE(replaced);
  EXPECT_EQ(test::ReadFileBytes(file), other_);
  EXPECT_FALSE(OtherWasLoaded());
}

}  // namespace
}  // namespace qws

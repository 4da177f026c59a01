// The removals on close, on a real work folder and the real (Wine) registry.
#include "app/close_removals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/program_key.h"
#include "base/reg_key.h"
#include "tests/support/win_test_support.h"

namespace qws {
namespace {

using test::FileExists;
using test::FolderExists;
using test::WriteFileBytes;

// WriteSettings stores these under the program key. ProxyValuesLeft counts how many of the five
// remain, so the settings group reads as whole only at 5.
constexpr const wchar_t* kProxyValues[] = {L"qws_proxy_addr", L"qws_proxy_port",
                                           L"qws_proxy_username", L"qws_proxy_password_enc",
                                           L"qws_proxy_enabled"};
// Written only into a work folder that is the program's own; every such case checks that it
// survives.
constexpr wchar_t kProgramFile[] = L"QuellixWebSweep.exe";

// The test folders' names are plain ASCII.
std::string Ascii(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out.push_back(static_cast<char>(c));
  return out;
}

// A failed assertion here only leaves this helper; the calling test goes on.
void MakeFolder(const std::wstring& path) { ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr)); }

// A work folder as a run leaves it, with the program file when it is the program's own folder.
void MakeWorkFolder(const std::wstring& work, bool withProgram) {
  // Parents are made before children, as CreateDirectoryW makes one level at a time.
  MakeFolder(work);
  for (const wchar_t* folder : {L"\\Modules", L"\\Modules\\sub", L"\\OldModules", L"\\Ferry_Cache",
                                L"\\Quarantine", L"\\Other"})
    MakeFolder(work + folder);
  // The files match Observe's groups: quarantine, engine (the module folders, the cache and the
  // qlxs files), the plan, the loose update copy, and Other, which the cases below remove only
  // together with the whole folder.
  for (const wchar_t* file :
       {L"\\Modules\\main.ndb", L"\\Modules\\sub\\extra.hdb", L"\\OldModules\\main.ndb",
        L"\\Ferry_Cache\\counts.bin", L"\\Quarantine\\1.qrn", L"\\Quarantine\\2.qrn",
        L"\\qlxs_apiW_a.dll", L"\\qlxs_apiW.dll", L"\\qlxs_api.stg", L"\\qws2scanplan.txt",
        L"\\QuellixWebSweep_upd.exe", L"\\Other\\notes.txt"})
    WriteFileBytes(work + file, "x");
  if (withProgram) WriteFileBytes(work + L"\\" + kProgramFile, "MZ");
}

// Stores a binary value for the password and strings for the rest, plus a LastScanTime subkey with
// two entries, so removing the settings must clear the values, the subkey and the key.
void WriteSettings() {
  RegKey key;
  ASSERT_EQ(key.OpenOrCreate(HKEY_CURRENT_USER, kProgramKeyPath, KEY_ALL_ACCESS), ERROR_SUCCESS);
  for (const wchar_t* name : kProxyValues)
    ASSERT_EQ(name == std::wstring(L"qws_proxy_password_enc") ? key.WriteBinary(name, "\x01\x02")
                                                             : key.WriteString(name, L"1"),
              ERROR_SUCCESS);
  RegKey times;
  ASSERT_EQ(times.OpenOrCreate(key.get(), L"LastScanTime", KEY_ALL_ACCESS), ERROR_SUCCESS);
  ASSERT_EQ(times.WriteString(L"LST_0", L"${DriveFixed}-1-2a:0"), ERROR_SUCCESS);
  ASSERT_EQ(times.WriteString(L"LST_1", L"${DriveFixed}-0-1f:0"), ERROR_SUCCESS);
}

// Any failure to open, not only absence, counts as missing.
bool KeyExists(const std::wstring& path) {
  RegKey key;
  return key.Open(HKEY_CURRENT_USER, path.c_str(), KEY_READ) == ERROR_SUCCESS;
}

int ProxyValuesLeft() {
  RegKey key;
  // With no program key, none of the values is left.
  if (key.Open(HKEY_CURRENT_USER, kProgramKeyPath, KEY_READ) != ERROR_SUCCESS) return 0;
  int left = 0;
  for (const wchar_t* name : kProxyValues)
    if (RegQueryValueExW(key.get(), name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) ++left;
  return left;
}

// What is left, by group: each group must be all there or all gone.
struct Left {
  bool quarantine, engine, plan, loose, other, folder, settings;
  bool operator==(const Left&) const = default;
};

// Lists each group as "+name" when present and "-name" when gone, for the failure messages.
std::string Describe(const Left& l) {
  std::string text;
  for (auto [present, name] : {std::pair{l.quarantine, "quarantine"}, {l.engine, "engine"},
                               {l.plan, "plan"}, {l.loose, "loose"}, {l.other, "other"},
                               {l.folder, "folder"}, {l.settings, "settings"}})
    text += std::string(present ? "+" : "-") + name + " ";
  return text;
}

// One group's state; "mixed" fails the test, because a group goes as a whole.
bool Group(const std::vector<bool>& items, const char* name) {
  // Example: two of three quarantine items present gives a "partly removed" failure and false;
  // none present gives false, and all three give true.
  const size_t present = static_cast<size_t>(std::count(items.begin(), items.end(), true));
  EXPECT_TRUE(present == 0 || present == items.size()) << name << " is partly removed";
  return present == items.size();
}

// Each field is true only when its whole group is still there; the plan and the loose copy are
// single files.
Left Observe(const std::wstring& work) {
  const auto file = [&](const wchar_t* name) { return FileExists(work + name); };
  Left left{};
  left.quarantine = Group({file(L"\\Quarantine\\1.qrn"), file(L"\\Quarantine\\2.qrn"),
                           FolderExists(work + L"\\Quarantine")}, "quarantine");
  left.engine = Group({file(L"\\Modules\\main.ndb"), file(L"\\Modules\\sub\\extra.hdb"),
                       FolderExists(work + L"\\Modules"), file(L"\\OldModules\\main.ndb"),
                       FolderExists(work + L"\\OldModules"), file(L"\\Ferry_Cache\\counts.bin"),
                       FolderExists(work + L"\\Ferry_Cache"), file(L"\\qlxs_apiW_a.dll"),
                       file(L"\\qlxs_apiW.dll"), file(L"\\qlxs_api.stg")}, "engine");
  left.plan = file(L"\\qws2scanplan.txt");
  left.loose = file(L"\\QuellixWebSweep_upd.exe");
  left.other = Group({file(L"\\Other\\notes.txt"), FolderExists(work + L"\\Other")}, "other");
  left.folder = FolderExists(work);
  const std::wstring times = std::wstring(kProgramKeyPath) + L"\\LastScanTime";
  // The settings count as present when all five proxy values, the LastScanTime subkey and the
  // program key exist.
  left.settings = Group({ProxyValuesLeft() == 5, KeyExists(times), KeyExists(kProgramKeyPath)},
                        "settings");
  return left;
}

class CloseRemovalsTest : public testing::Test {
 protected:
  // Any program key left from earlier runs is deleted so WriteSettings starts from nothing, and
  // the log goes to a folder of its own so LogLines sees only this test's lines.
  void SetUp() override {
    savedDirectory_ = test::CurrentDirectory();
    savedLogFolder_ = LogFolder();
    RegDeleteTreeW(HKEY_CURRENT_USER, kProgramKeyPath);
    MakeFolder(temp_ / L"log");
    SetLogFolder(temp_ / L"log");
  }
  void TearDown() override {
    SetCurrentDirectoryW(savedDirectory_.c_str());
    SetLogFolder(savedLogFolder_);
    RegDeleteTreeW(HKEY_CURRENT_USER, kProgramKeyPath);
  }
  // Prepared as the main window leaves it: the work folder current, the settings stored.
  std::wstring Prepare(bool withProgram) {
    // MakeFolder asserts that the folder is new, so each case must remove it before the next
    // Prepare.
    const std::wstring work = temp_ / L"QuellixWebSweep";
    MakeWorkFolder(work, withProgram);
    WriteSettings();
    SetCurrentDirectoryW(work.c_str());
    return work;
  }
  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    const std::string log = test::ReadFileBytes(temp_ / L"log\\log.txt");
    for (size_t start = 0; start < log.size();) {
      size_t end = log.find('\n', start);
      end = end == std::string::npos ? log.size() : end + 1;
      // Each line loses its nine-character "hh:mm:ss " stamp and keeps its "\r\n": "12:00:01
      // Cleaning up\r\n" becomes "Cleaning up\r\n".
      lines.push_back(log.substr(start + 9, end - start - 9));  // after "hh:mm:ss "
      start = end;
    }
    return lines;
  }
  test::TempFolder temp_;
  std::wstring savedDirectory_;
  std::wstring savedLogFolder_;
};

// How to read the table: the quarantine box removes the quarantine. The uninstall box removes the
// engine, the plan and the settings, and the loose copy only in app data. Both boxes in app data
// take the whole folder, while in the program's own folder the folder and the program file stay. A
// resumed run alone removes the plan.
TEST_F(CloseRemovalsTest, EachChoiceRemovesItsItems) {
  const struct {
    const char* what;
    // With appData false, Prepare puts the program file into the work folder.
    bool appData, quarantineBox, uninstallBox, resumed;
    Left left;
  } cases[] = {
      // what                    appData quar.  unin.  resumed  quar.  engine plan   loose  other  folder settings
      {"app data, neither",      true,  false, false, false, {true,  true,  true,  true,  true,  true,  true}},
      {"app data, quarantine",   true,  true,  false, false, {false, true,  true,  true,  true,  true,  true}},
      {"app data, uninstall",    true,  false, true,  false, {true,  false, false, false, true,  true,  false}},
      {"app data, both",         true,  true,  true,  false, {false, false, false, false, false, false, false}},
      {"app data, resumed run",  true,  false, false, true,  {true,  true,  false, true,  true,  true,  true}},
      {"own folder, neither",    false, false, false, false, {true,  true,  true,  true,  true,  true,  true}},
      {"own folder, quarantine", false, true,  false, false, {false, true,  true,  true,  true,  true,  true}},
      {"own folder, uninstall",  false, false, true,  false, {true,  false, false, true,  true,  true,  false}},
      {"own folder, both",       false, true,  true,  false, {false, false, false, true,  true,  true,  false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring work = Prepare(!c.appData);
    RemoveOnClose({work, c.appData}, {c.quarantineBox, c.uninstallBox, c.resumed});
    const Left left = Observe(work);
    EXPECT_EQ(left, c.left) << "left: " << Describe(left) << "\nwanted: " << Describe(c.left);
    if (!c.appData) {
      EXPECT_TRUE(FileExists(work + L"\\" + kProgramFile)) << "the program file stays";
    }
    // The work folder is left before it is removed, because Windows does not remove a folder that
    // is a current directory. The registry is cleared so the next case's settings start fresh.
    SetCurrentDirectoryW(temp_.path().c_str());
    test::RemoveTree(work);
    RegDeleteTreeW(HKEY_CURRENT_USER, kProgramKeyPath);
  }
}

TEST_F(CloseRemovalsTest, LogsEachRemovalWithTheWorkFolder) {
  const std::wstring work = Prepare(false);
  RemoveOnClose({work + L"\\", true}, {true, true, false});  // a trailing backslash is dropped
  EXPECT_FALSE(FolderExists(work));
  const std::string w = Ascii(work);
  // The quarantine comes before "Cleaning up" and the engine items. Folder removals print the path
  // with a closing backslash, and the two file removals print the bare work folder, so the dropped
  // trailing backslash shows as no doubled one.
  EXPECT_EQ(LogLines(), (std::vector<std::string>{
                            "RecursiveRemoveDirectoryAndAllFiles: " + w + "\\Quarantine\\\r\n",
                            "Cleaning up\r\n",
                            "RecursiveRemoveDirectoryAndAllFiles: " + w + "\\Modules\\\r\n",
                            "RecursiveRemoveDirectoryAndAllFiles: " + w + "\\OldModules\\\r\n",
                            "DeleteQlxApi: " + w + "\r\n",
                            "DeleteApiStgFile: " + w + "\r\n",
                            "RecursiveRemoveDirectoryAndAllFiles: " + w + "\\Ferry_Cache\\\r\n",
                        }));
  // temp_ is the work folder's parent.
  EXPECT_EQ(test::CurrentDirectory(), temp_.path()) << "the removed folder is not current";
}

TEST_F(CloseRemovalsTest, AFileInUseStaysAndTheRestGoes) {
  const std::wstring work = Prepare(false);
  // Opened without FILE_SHARE_DELETE, so this one file cannot be deleted while it is held. Its
  // siblings, the rest of the folder and the program key must still go.
  ScopedHandle held(CreateFileW((work + L"\\Modules\\main.ndb").c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                nullptr));
  ASSERT_TRUE(held.is_valid());
  RemoveOnClose({work, true}, {true, true, false});
  EXPECT_TRUE(FileExists(work + L"\\Modules\\main.ndb"));
  EXPECT_FALSE(FolderExists(work + L"\\Modules\\sub"));
  for (const wchar_t* gone : {L"\\OldModules", L"\\Ferry_Cache", L"\\Quarantine", L"\\Other"})
    EXPECT_FALSE(FolderExists(work + gone)) << Ascii(gone);
  for (const wchar_t* gone : {L"\\qlxs_apiW_a.dll", L"\\qlxs_apiW.dll", L"\\qlxs_api.stg",
                              L"\\qws2scanplan.txt", L"\\QuellixWebSweep_upd.exe"})
    EXPECT_FALSE(FileExists(work + gone));
  EXPECT_FALSE(KeyExists(kProgramKeyPath));
}

TEST_F(CloseRemovalsTest, LinkedFoldersAreNeverFollowedOutOfTheWorkFolder) {
  const std::wstring work = Prepare(false);
  const std::wstring outside = temp_ / L"outside";
  MakeFolder(outside);
  WriteFileBytes(outside + L"\\precious.txt", "keep me");
  // The quarantine is replaced by a link to a folder outside the work folder, and a second link
  // sits inside Modules. Removal must take the links without emptying their target.
  test::RemoveTree(work + L"\\Quarantine");
  if (!test::MakeFolderLink(work + L"\\Quarantine", outside) ||
      !test::MakeFolderLink(work + L"\\Modules\\linked", outside))
    GTEST_SKIP() << "folder links are not available here";
  // Confirms that the link resolves, so the outside file really is reachable through the work
  // folder.
  ASSERT_TRUE(FileExists(work + L"\\Quarantine\\precious.txt"));

  RemoveOnClose({work, true}, {true, true, false});
  EXPECT_TRUE(FileExists(outside + L"\\precious.txt"));
  EXPECT_FALSE(FileExists(work + L"\\Modules\\main.ndb"));
  EXPECT_FALSE(FolderExists(work + L"\\Other"));
  EXPECT_FALSE(FileExists(work + L"\\qlxs_apiW.dll"));
  test::RemoveFolderLink(work + L"\\Quarantine");
  test::RemoveFolderLink(work + L"\\Modules\\linked");
}

TEST_F(CloseRemovalsTest, AWorkFolderThatIsNoFolderBelowARootRemovesNothingFromTheDisk) {
  const std::wstring work = Prepare(false);  // current, as a stand-in for "here"
  // The drive letter and colon, such as "C:".
  const std::wstring drive = work.substr(0, 2);
  // Joined to an empty folder, the plan's name would name the drive root's file.
  const std::wstring rootPlan = drive + L"\\qws2scanplan.txt";
  // The test writes and then deletes this file, so it refuses to start over an existing one.
  ASSERT_FALSE(FileExists(rootPlan));
  WriteFileBytes(rootPlan, "x");
  // Empty, a bare drive, a drive root and "." (the work folder, current here) all remove nothing
  // from the disk; only the settings go, as the uninstall box asks.
  for (const std::wstring& path : {std::wstring(), drive, drive + L"\\", std::wstring(L".")}) {
    SCOPED_TRACE(Ascii(path));
    // Each round removes the settings, so they are written again first.
    WriteSettings();
    RemoveOnClose({path, true}, {true, true, true});
    EXPECT_EQ(Observe(work), (Left{true, true, true, true, true, true, false}))
        << "only the settings go: " << Describe(Observe(work));
    EXPECT_TRUE(FileExists(rootPlan));
    // The current directory is reset in case the call moved away from the work folder.
    SetCurrentDirectoryW(work.c_str());
  }
  DeleteFileW(rootPlan.c_str());
}

// Only the uninstall box is set. The foreign subkey keeps the program key itself, while the proxy
// values and LastScanTime still go.
TEST_F(CloseRemovalsTest, AnUnknownSubkeyKeepsTheProgramKeyButNotTheSettings) {
  Prepare(false);
  RegKey foreign;
  ASSERT_EQ(foreign.OpenOrCreate(HKEY_CURRENT_USER, (std::wstring(kProgramKeyPath) + L"\\Other").c_str(),
                                 KEY_ALL_ACCESS), ERROR_SUCCESS);
  foreign.Close();
  // Prepare's return is not kept, so the same work folder path is built again.
  RemoveOnClose({temp_ / L"QuellixWebSweep", true}, {false, true, false});
  EXPECT_TRUE(KeyExists(kProgramKeyPath));
  EXPECT_EQ(ProxyValuesLeft(), 0);
  EXPECT_FALSE(KeyExists(std::wstring(kProgramKeyPath) + L"\\LastScanTime"));
}

}  // namespace
}  // namespace qws

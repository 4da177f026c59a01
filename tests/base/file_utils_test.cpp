/*
 * Exercises the file helpers against real folders under a TempFolder: recursive removal (with a
 * keep list, open files, folder links and the current directory it leaves behind), filtered tree
 * copying, creation of a directory path, small file queries, error texts, version strings, and the
 * DirectoryListing and PlainFile wrappers. Every removal test builds the same four-file tree with
 * MakeTree and then checks which parts survive. The fixture saves the current directory in SetUp
 * and restores it in TearDown, because RecursiveRemoveDirectoryAndAllFiles changes it: after a
 * removal, the tests expect the current directory to be the parent of the removed folder.
 */
#include "base/file_utils.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/directory_listing.h"
#include "base/plain_file.h"
#include "tests/support/win_test_support.h"

namespace qws {
namespace {

using test::FileExists;
using test::FolderExists;
using test::TempFolder;
using test::WriteFileBytes;

// root\a.txt, root\sub\b.txt, root\sub\deep\c.txt, root\Quarantine\q.bin
void MakeTree(const std::wstring& root) {
  CreateDirectoryW(root.c_str(), nullptr);
  // The file contents differ in length (1, 2, 3 and 1 bytes), so copies can be told apart.
  // ListingAndPlainFiles relies on a.txt being exactly 1 byte.
  WriteFileBytes(root + L"\\a.txt", "a");
  CreateDirectoryW((root + L"\\sub").c_str(), nullptr);
  WriteFileBytes(root + L"\\sub\\b.txt", "bb");
  CreateDirectoryW((root + L"\\sub\\deep").c_str(), nullptr);
  WriteFileBytes(root + L"\\sub\\deep\\c.txt", "ccc");
  CreateDirectoryW((root + L"\\Quarantine").c_str(), nullptr);
  WriteFileBytes(root + L"\\Quarantine\\q.bin", "q");
}

class FileUtils : public testing::Test {
 protected:
  // The directory is saved before each test and restored after it, so one test's change of
  // directory cannot leak into the next test.
  void SetUp() override { saved_ = test::CurrentDirectory(); }
  void TearDown() override { SetCurrentDirectoryW(saved_.c_str()); }
  TempFolder temp_;
  std::wstring saved_;
};

TEST_F(FileUtils, RemovesAWholeTreeAndEndsInItsParent) {
  const std::wstring root = temp_ / L"work";
  MakeTree(root);
  // true also removes folders, and nullptr means no names are kept. Given a root without a
  // trailing backslash, the call ends with temp_, the root's parent, as the current directory.
  RecursiveRemoveDirectoryAndAllFiles(true, nullptr, root);
  EXPECT_FALSE(FolderExists(root));
  EXPECT_EQ(test::CurrentDirectory(), temp_.path());
}

TEST_F(FileUtils, WithoutFoldersRemovesOnlyThePlainFilesDirectlyInside) {
  const std::wstring root = temp_ / L"work";
  MakeTree(root);
  // With false, only files directly inside the root go, and sub, deep and Quarantine keep their
  // files. A trailing backslash on the root still leaves the current directory at temp_.
  RecursiveRemoveDirectoryAndAllFiles(false, nullptr, root + L"\\");
  EXPECT_FALSE(FileExists(root + L"\\a.txt"));
  EXPECT_TRUE(FileExists(root + L"\\sub\\b.txt"));
  EXPECT_TRUE(FileExists(root + L"\\sub\\deep\\c.txt"));
  EXPECT_TRUE(FileExists(root + L"\\Quarantine\\q.bin"));
  EXPECT_EQ(test::CurrentDirectory(), temp_.path());
}

TEST_F(FileUtils, KeptNamesSurviveWithTheirParent) {
  const std::wstring root = temp_ / L"work";
  MakeTree(root);
  const std::vector<std::wstring> keep = {L"Quarantine"};
  // Names in the keep list are matched by folder name. Quarantine and its file survive, so the
  // root that holds it cannot be removed either, while sub and a.txt still go.
  RecursiveRemoveDirectoryAndAllFiles(true, &keep, root);
  EXPECT_TRUE(FileExists(root + L"\\Quarantine\\q.bin"));
  EXPECT_FALSE(FolderExists(root + L"\\sub"));
  EXPECT_FALSE(FileExists(root + L"\\a.txt"));
}

TEST_F(FileUtils, MissingFolderChangesNothing) {
  // The directory is set first so that the check below shows a call on a missing folder leaves it
  // where it was.
  SetCurrentDirectoryW(temp_.path().c_str());
  RecursiveRemoveDirectoryAndAllFiles(true, nullptr, temp_ / L"absent");
  EXPECT_EQ(test::CurrentDirectory(), temp_.path());
}

TEST_F(FileUtils, AnOpenFileStaysAndTheRestGoes) {
  const std::wstring root = temp_ / L"work";
  MakeTree(root);
  // Share mode 0 keeps b.txt from being deleted. The removal goes on around it: deep goes, sub
  // stays because it is not empty, and the current directory still ends in temp_. Once the handle
  // is closed, a second call clears the whole tree.
  ScopedHandle held(CreateFileW((root + L"\\sub\\b.txt").c_str(), GENERIC_READ, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held.is_valid());
  RecursiveRemoveDirectoryAndAllFiles(true, nullptr, root);
  EXPECT_TRUE(FileExists(root + L"\\sub\\b.txt"));
  EXPECT_FALSE(FileExists(root + L"\\a.txt"));
  EXPECT_FALSE(FolderExists(root + L"\\sub\\deep"));
  EXPECT_EQ(test::CurrentDirectory(), temp_.path());
  held.reset();
  RecursiveRemoveDirectoryAndAllFiles(true, nullptr, root);
  EXPECT_FALSE(FolderExists(root));
}

TEST_F(FileUtils, ALinkedFolderIsUnlinkedNotEmptied) {
  const std::wstring outside = temp_ / L"outside";
  CreateDirectoryW(outside.c_str(), nullptr);
  WriteFileBytes(outside + L"\\precious.txt", "keep me");
  const std::wstring root = temp_ / L"work";
  MakeTree(root);
  // The link is removed as a link and not walked into, so precious.txt in the outside folder
  // survives. The test is skipped where links cannot be made.
  if (!test::MakeFolderLink(root + L"\\link", outside)) GTEST_SKIP() << "folder links are not available here";
  ASSERT_TRUE(FileExists(root + L"\\link\\precious.txt")) << "the link leads to the outside folder";
  RecursiveRemoveDirectoryAndAllFiles(true, nullptr, root);
  EXPECT_TRUE(FileExists(outside + L"\\precious.txt"));
  // The tree's own content is gone (Wine cannot unlink a Unix link, so the root may stay).
  EXPECT_FALSE(FileExists(root + L"\\a.txt"));
  EXPECT_FALSE(FolderExists(root + L"\\sub"));
}

TEST_F(FileUtils, AFolderThatIsItselfALinkIsNeverEntered) {
  const std::wstring outside = temp_ / L"outside";
  MakeTree(outside);
  const std::wstring link = temp_ / L"link";
  if (!test::MakeFolderLink(link, outside)) GTEST_SKIP() << "folder links are not available here";
  // The current directory is set here so that the check below shows the call did not change it,
  // even though the link was never entered.
  SetCurrentDirectoryW(temp_.path().c_str());
  // Both modes are run on a root that is itself a link, with a trailing backslash. Neither mode
  // touches anything in the folder it points to.
  for (bool removeFolders : {false, true})
    RecursiveRemoveDirectoryAndAllFiles(removeFolders, nullptr, link + L"\\");
  EXPECT_TRUE(FileExists(outside + L"\\a.txt"));
  EXPECT_TRUE(FileExists(outside + L"\\sub\\deep\\c.txt"));
  EXPECT_EQ(test::CurrentDirectory(), temp_.path());
  test::RemoveFolderLink(link);
}

TEST_F(FileUtils, CopiesATreeThroughItsFilters) {
  const std::wstring source = temp_ / L"from";
  MakeTree(source);
  const std::wstring target = temp_ / L"to";
  CreateDirectoryW(target.c_str(), nullptr);
  WriteFileBytes(target + L"\\a.txt", "old content");

  // The first filter is called for folders only: calls ends at 3 for sub, deep and Quarantine,
  // with no calls for files. It counts through the context pointer and refuses any path containing
  // Quarantine.
  const CopyFilter skipQuarantine = [](const std::wstring& path, void* context) {
    ++*static_cast<int*>(context);
    return path.find(L"Quarantine") == std::wstring::npos;
  };
  // The second filter sees file paths and compares their last five characters. It drops c.txt,
  // while the folder deep is still created, as the check below shows.
  const CopyFilter skipC = [](const std::wstring& path, void*) {
    return path.substr(path.size() - 5) != L"c.txt";
  };
  int calls = 0;
  // The target already holds an a.txt, which the copy replaces with the source's one byte.
  EXPECT_TRUE(CopyDirectoryTree(source, target, false, skipQuarantine, skipC, &calls));
  EXPECT_EQ(test::ReadFileBytes(target + L"\\a.txt"), "a");  // overwritten
  EXPECT_EQ(test::ReadFileBytes(target + L"\\sub\\b.txt"), "bb");
  EXPECT_TRUE(FolderExists(target + L"\\sub\\deep"));
  EXPECT_FALSE(FileExists(target + L"\\sub\\deep\\c.txt"));
  EXPECT_FALSE(FolderExists(target + L"\\Quarantine"));
  EXPECT_EQ(calls, 3);  // sub, deep, Quarantine

  const std::wstring unfiltered = temp_ / L"all";
  // With null filters and a null context everything is copied, into a target folder that did not
  // exist before.
  EXPECT_TRUE(CopyDirectoryTree(source, unfiltered, true, nullptr, nullptr, nullptr));
  EXPECT_EQ(test::ReadFileBytes(unfiltered + L"\\sub\\deep\\c.txt"), "ccc");
}

TEST_F(FileUtils, CopyReportsWhatItCouldNotDo) {
  const std::wstring source = temp_ / L"from";
  MakeTree(source);
  // A missing source fails. A target whose parents are missing also fails, and none of those
  // parents is created.
  EXPECT_FALSE(CopyDirectoryTree(temp_ / L"absent", temp_ / L"t1", false, nullptr, nullptr, nullptr));
  EXPECT_FALSE(CopyDirectoryTree(source, temp_ / L"no\\such\\parent", false, nullptr, nullptr, nullptr));
  EXPECT_FALSE(FolderExists(temp_ / L"no"));

  // An exclusive handle with write access makes a.txt unreadable for the copy. The result is
  // false, but the rest of the tree is still copied.
  ScopedHandle locked(CreateFileW((source + L"\\a.txt").c_str(), GENERIC_READ | GENERIC_WRITE,
                                        0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(locked.is_valid());
  const std::wstring target = temp_ / L"t2";
  EXPECT_FALSE(CopyDirectoryTree(source, target, false, nullptr, nullptr, nullptr));
  EXPECT_EQ(test::ReadFileBytes(target + L"\\sub\\deep\\c.txt"), "ccc") << "the rest is copied";
}

TEST_F(FileUtils, CreatesEveryMissingParent) {
  const std::wstring deep = temp_ / L"x\\y\\z";
  // 0 means the folder now exists, whether it was created or was already there, with or without a
  // trailing backslash. -1 comes back when a part of the path is a file.
  EXPECT_EQ(CreateDirectoryPath(deep), 0);
  EXPECT_TRUE(FolderExists(deep));
  EXPECT_EQ(CreateDirectoryPath(deep), 0);
  EXPECT_EQ(CreateDirectoryPath(deep + L"\\"), 0);
  WriteFileBytes(temp_ / L"file", "");
  EXPECT_EQ(CreateDirectoryPath(temp_ / L"file\\below"), -1);
}

TEST_F(FileUtils, SmallFileHelpers) {
  const std::wstring file = temp_ / L"ro.txt";
  WriteFileBytes(file, "x");
  SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY);
  // A read-only file still counts as accessible. DeleteFileInFolder takes the name with its
  // leading backslash and removes the file despite the read-only attribute.
  EXPECT_TRUE(FileIsAccessible(file));
  DeleteFileInFolder(temp_.path(), L"\\ro.txt");
  EXPECT_FALSE(FileExists(file));
  EXPECT_FALSE(FileIsAccessible(file));

  WriteFileBytes(file, "x");
  ScopedHandle locked(CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_TRUE(FileIsAccessible(file)) << "a locked file still counts";

  // ~0 marks failure, shown by the drive Q: below, so a real folder must give a value other than
  // ~0 and above zero.
  const uint64_t space = GetFreeDiskSpace(temp_.path());
  EXPECT_GT(space, 0u);
  EXPECT_NE(space, ~uint64_t{0});
  EXPECT_EQ(GetFreeDiskSpace(L"Q:\\nowhere"), ~uint64_t{0});
}

TEST_F(FileUtils, ErrorTextsAndVersions) {
  // LastErrorText formats the code left by SetLastError. For a code the system knows, the text has
  // no trailing CRLF and no "Error " fallback.
  SetLastError(ERROR_FILE_NOT_FOUND);
  const std::wstring text = LastErrorText();
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.find(L"\r\n"), std::wstring::npos);
  EXPECT_EQ(text.find(L"Error "), std::wstring::npos) << "the system knows this code";
  // An unknown code falls back to decimal and lowercase hex with a $ prefix: 0x2000FFFF is
  // 536936447.
  EXPECT_EQ(ErrorText(0x2000FFFF), L"Error 536936447 ($2000ffff)");

  // The version is read from the file's version resource. The test program has none and the absent
  // file has none, and both give "Unknown".
  EXPECT_EQ(GetFileVersionText(test::BinFolder() + L"\\QuellixWebSweep.exe"), "2.0.1.0");
  EXPECT_EQ(GetFileVersionText(test::BinFolder() + L"\\file_utils_test.exe"), "Unknown");
  EXPECT_EQ(GetFileVersionText(temp_ / L"absent.exe"), "Unknown");
}

TEST_F(FileUtils, ListingAndPlainFiles) {
  const std::wstring root = temp_ / L"work";
  MakeTree(root);
  // The pattern needs its \* wildcard. Next fills entry until the folder is exhausted. Only the
  // top level is listed, and folders report size 0.
  DirectoryListing listing(root + L"\\*");
  DirectoryEntry entry;
  std::vector<std::wstring> names;
  while (listing.Next(entry)) {
    if (entry.IsDotEntry()) continue;
    names.push_back(entry.name + (entry.IsFolder() ? L"/" : L"") + std::to_wstring(entry.size));
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::wstring>{L"Quarantine/0", L"a.txt1", L"sub/0"}));
  EXPECT_NE(DirectoryListing(temp_ / L"absent\\*").OpenError(), static_cast<DWORD>(ERROR_SUCCESS));

  PlainFile file;
  // PlainFile reports failure as -1, and Read on a file that was never opened also gives -1.
  EXPECT_EQ(file.OpenForReading(temp_ / L"absent"), -1);
  EXPECT_EQ(file.Read(nullptr, 1), -1);
  ASSERT_EQ(file.Create(temp_ / L"plain.bin"), 0);
  EXPECT_EQ(file.Write("hello world", 11), 11);
  // "hello world" is cut to "hello" at position 5. Seek(-2, End) then returns the absolute
  // position 3, and a read of up to 8 bytes gets the last 2, "lo".
  EXPECT_EQ(file.SeekAndTruncate(5), 5);
  EXPECT_EQ(file.Size(), 5);
  EXPECT_EQ(file.Seek(-2, PlainFile::Origin::End), 3);
  char buffer[8] = {};
  EXPECT_EQ(file.Read(buffer, 8), 2);
  EXPECT_EQ(std::string(buffer, 2), "lo");
  file.Close();
  ASSERT_EQ(file.OpenForReading(temp_ / L"plain.bin"), 0);
  // Deletion succeeds while the file is open for reading, so that open shares delete access.
  EXPECT_TRUE(DeleteFileW((temp_ / L"plain.bin").c_str())) << "readers share deletion";
}

}  // namespace
}  // namespace qws

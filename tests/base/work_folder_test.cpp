/*
 * Covers the work folder and the extraction of the scanner library. LocateWorkFolder reports a
 * folder under the local application data folder. DetermineWorkFolder creates that folder and
 * makes it the current directory. The Extraction fixture loads the program only as data and as an
 * image resource, so its embedded libraries can be read without running it. ExtractScannerLibrary
 * writes both variants into a folder and reports Done, Replaced or Failed depending on what it
 * could write.
 */
#include "base/work_folder.h"
#include "engine/library_extraction.h"

#include <gtest/gtest.h>

#include "base/scoped_handle.h"
#include "scanlib/include/qlxs_api.h"
#include "tests/support/win_test_support.h"

namespace qws {
namespace {

using test::BinFolder;
using test::ReadFileBytes;

TEST(WorkFolder, LiesInTheLocalApplicationDataFolderAndBecomesCurrent) {
  const WorkFolder located = LocateWorkFolder();
  ASSERT_TRUE(located.isAppData);
  const std::wstring suffix = L"\\AppData\\Local\\Quellix\\QuellixWebSweep";
  ASSERT_GT(located.path.size(), suffix.size());
  EXPECT_EQ(located.path.substr(located.path.size() - suffix.size()), suffix);

  // The folder is removed first, so DetermineWorkFolder has to create it.
  test::RemoveTree(located.path);
  const WorkFolder determined = DetermineWorkFolder();
  EXPECT_EQ(determined.path, located.path);
  EXPECT_TRUE(test::FolderExists(determined.path));
  EXPECT_EQ(test::CurrentDirectory(), determined.path);
}

class Extraction : public testing::Test {
 protected:
  void SetUp() override {
    // These flags map the file for resource reading only; none of its code runs.
    program_.reset(LoadLibraryExW((BinFolder() + L"\\QuellixWebSweep.exe").c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    ASSERT_TRUE(program_.is_valid());
  }
  ScopedModule program_;
  test::TempFolder folder_;
};

TEST_F(Extraction, WritesBothVariantsByteForByteAndAgainOverThem) {
  const std::string plain = ReadFileBytes(BinFolder() + L"\\qlxs_apiW.dll");
  const std::string antiStealth = ReadFileBytes(BinFolder() + L"\\qlxs_apiW_a.dll");
  ASSERT_FALSE(plain.empty());
  // The two variants must differ, or the byte comparisons below could not tell them apart.
  ASSERT_NE(plain, antiStealth);

  // The second run writes over the files of the first and must still give Done with identical
  // bytes.
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(ExtractScannerLibrary(folder_.path().c_str(), program_.get()), LibraryExtraction::Done);
    EXPECT_EQ(ReadFileBytes(folder_ / kPlainLibraryName), plain);
    EXPECT_EQ(ReadFileBytes(folder_ / kAntiStealthLibraryName), antiStealth);
  }

  // What was written is a library that loads and names its variant.
  ScopedModule loaded(LoadLibraryExW((folder_ / kAntiStealthLibraryName).c_str(), nullptr,
                                     LOAD_WITH_ALTERED_SEARCH_PATH));
  ASSERT_TRUE(loaded.is_valid());
  using VersionFunction = const qlxs_char*(QLXS_CALL*)();
  auto version = reinterpret_cast<VersionFunction>(
      reinterpret_cast<void*>(GetProcAddress(loaded.get(), "qlxs_get_api_version_string")));
  ASSERT_NE(version, nullptr);
  // The extracted anti-stealth file is loaded and called, and its version string names the
  // variant.
  EXPECT_NE(std::wstring(version()).find(L"antistealth"), std::wstring::npos);
}

// Another running copy of the program has its library loaded: the file is ours and stays as it is.
TEST_F(Extraction, OurOwnFileHeldByAnotherCopyIsLeftAlone) {
  const std::string plain = ReadFileBytes(BinFolder() + L"\\qlxs_apiW.dll");
  test::WriteFileBytes(folder_ / kPlainLibraryName, plain);
  // Only reads are shared, so the file cannot be written. Its content already matches, which gives
  // Done with the file untouched.
  ScopedHandle held(CreateFileW((folder_ / kPlainLibraryName).c_str(), GENERIC_READ,
                                FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held.is_valid());
  EXPECT_EQ(ExtractScannerLibrary(folder_.path().c_str(), program_.get()), LibraryExtraction::Done);
  EXPECT_EQ(ReadFileBytes(folder_ / kPlainLibraryName), plain);
}

// Another program holds a file of its own under the library's name and lets nobody write,
// rename or delete it: it cannot be restored, and the extraction says so.
TEST_F(Extraction, AForeignFileHeldByAnotherProgramIsReported) {
  test::WriteFileBytes(folder_ / kPlainLibraryName, "in use");
  ScopedHandle held(CreateFileW((folder_ / kPlainLibraryName).c_str(), GENERIC_READ,
                                FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held.is_valid());
  // The plain file keeps its foreign "in use" content and the result is Replaced, yet the
  // anti-stealth variant is still written.
  EXPECT_EQ(ExtractScannerLibrary(folder_.path().c_str(), program_.get()), LibraryExtraction::Replaced);
  EXPECT_EQ(ReadFileBytes(folder_ / kPlainLibraryName), "in use");
  EXPECT_EQ(ReadFileBytes(folder_ / kAntiStealthLibraryName), ReadFileBytes(BinFolder() + L"\\qlxs_apiW_a.dll"));
  held.reset();
  // Once the handle is closed, the next extraction restores the plain library and reports Done.
  EXPECT_EQ(ExtractScannerLibrary(folder_.path().c_str(), program_.get()), LibraryExtraction::Done)
      << "restored once its holder has let go";
  EXPECT_EQ(ReadFileBytes(folder_ / kPlainLibraryName), ReadFileBytes(BinFolder() + L"\\qlxs_apiW.dll"));
}

TEST_F(Extraction, FailsWithoutFolderOrResources) {
  // A null or empty folder fails, and so does a null module, which writes nothing. A folder that
  // does not exist fails as well.
  EXPECT_EQ(ExtractScannerLibrary(nullptr, program_.get()), LibraryExtraction::Failed);
  EXPECT_EQ(ExtractScannerLibrary(L"", program_.get()), LibraryExtraction::Failed);
  // The test program itself carries no library.
  EXPECT_EQ(ExtractScannerLibrary(folder_.path().c_str(), nullptr), LibraryExtraction::Failed);
  EXPECT_FALSE(test::FileExists(folder_ / kAntiStealthLibraryName));
  EXPECT_EQ(ExtractScannerLibrary((folder_ / L"absent").c_str(), program_.get()), LibraryExtraction::Failed)
      << "a folder that cannot be written to";
}

}  // namespace
}  // namespace qws

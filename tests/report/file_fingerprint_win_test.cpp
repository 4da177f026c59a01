/*
 * Runs the Windows fingerprinter on real files in a temporary folder and compares the results with
 * the memory-based functions, so reading through file handles in blocks must give what a buffer
 * gives. Files that are missing, empty, folders or held open without sharing give placeholders and
 * no SHA-256.
 */
#include "report/file_fingerprint_win.h"

#include <gtest/gtest.h>

#include "base/crypto.h"
#include "base/u16.h"
#include "report/file_fingerprint.h"
#include "tests/support/win_test_support.h"

namespace qws {
namespace {

using test::TempFolder;
using test::WriteFileBytes;

constexpr char16_t kAbcHash[] = u"A9993E364706816ABA3E25717850C26C9CD0D89D";

class FileFingerprintWin : public testing::Test {
 protected:
  // Joins a name onto the temporary folder and converts the result to the UTF-16 path the
  // fingerprinter takes.
  std::u16string Path(const wchar_t* name) { return ToU16(temp_ / name); }
  TempFolder temp_;
  WindowsFileFingerprinter fingerprinter_;
};

TEST_F(FileFingerprintWin, ReadsRealFilesInBlocks) {
  WriteFileBytes(temp_ / L"abc.txt", "abc");
  const FileFingerprints text = fingerprinter_.SingleObject(Path(L"abc.txt"));
  EXPECT_EQ(text.hash, kAbcHash);
  EXPECT_EQ(text.type, kFileTypeOther);
  EXPECT_EQ(text.fingerprint, u"0000000000000003");
  // A text file gets no head/tail checksums from the directory scan.
  EXPECT_EQ(fingerprinter_.DirectoryScan(Path(L"abc.txt")).fingerprint, kFingerprintPlaceholder);

  // An executable over several blocks: the same hash and checksums as from memory.
  std::string program(9000, 'x');
  program[0] = 'M';
  program[1] = 'Z';
  program[8999] = 'e';
  WriteFileBytes(temp_ / L"prog.exe", program);
  MemoryByteSource memory(program);
  const FileFingerprints expected = DirectoryScanFingerprints(&memory);
  const FileFingerprints real = fingerprinter_.DirectoryScan(Path(L"prog.exe"));
  EXPECT_EQ(real.hash, expected.hash);
  EXPECT_EQ(real.type, kFileTypeExecutable);
  EXPECT_EQ(real.fingerprint, expected.fingerprint);
  EXPECT_NE(real.fingerprint, kFingerprintPlaceholder);
}

TEST_F(FileFingerprintWin, MissingEmptyAndFolderObjectsGivePlaceholders) {
  WriteFileBytes(temp_ / L"empty.bin", "");
  CreateDirectoryW((temp_ / L"folder").c_str(), nullptr);
  // Each of these yields nothing readable, so the type is the not-examined marker rather than the
  // other type that readable non-executables get.
  for (const wchar_t* name : {L"missing.exe", L"empty.bin", L"folder"}) {
    const FileFingerprints prints = fingerprinter_.SingleObject(Path(name));
    EXPECT_EQ(prints.hash, kHashPlaceholder) << name;
    EXPECT_EQ(prints.type, kFileTypeNotExamined) << name;
    EXPECT_EQ(prints.fingerprint, kFingerprintPlaceholder) << name;
  }
}

TEST_F(FileFingerprintWin, ExclusivelyOpenFileCannotBeExamined) {
  WriteFileBytes(temp_ / L"held.exe", "MZ held");
  // Share mode 0 denies every other open of the file while this handle lives, so the
  // fingerprinter's own open fails.
  ScopedHandle held(CreateFileW((temp_ / L"held.exe").c_str(), GENERIC_READ, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held.is_valid());
  const FileFingerprints prints = fingerprinter_.DirectoryScan(Path(L"held.exe"));
  EXPECT_EQ(prints.hash, kHashPlaceholder);
  EXPECT_EQ(prints.type, kFileTypeNotExamined);
  EXPECT_EQ(fingerprinter_.Sha256(Path(L"held.exe")), std::nullopt);
}

TEST_F(FileFingerprintWin, Sha256OfRealFilesOrNothing) {
  std::string content(10000, 'q');
  content[9999] = 'z';
  WriteFileBytes(temp_ / L"blocks.bin", content);
  // 10000 bytes need several reads; the distinct last byte shows that the end is included in the
  // digest.
  EXPECT_EQ(fingerprinter_.Sha256(Path(L"blocks.bin")), crypto::ToHex(crypto::Sha256(content)));
  WriteFileBytes(temp_ / L"empty.bin", "");
  // An empty file still gets the digest of no bytes, unlike the placeholders SingleObject gives
  // for it.
  EXPECT_EQ(fingerprinter_.Sha256(Path(L"empty.bin")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  CreateDirectoryW((temp_ / L"folder").c_str(), nullptr);
  EXPECT_EQ(fingerprinter_.Sha256(Path(L"missing.exe")), std::nullopt);
  EXPECT_EQ(fingerprinter_.Sha256(Path(L"folder")), std::nullopt);
}

}  // namespace
}  // namespace qws

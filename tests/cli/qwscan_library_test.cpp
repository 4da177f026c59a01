// qwscan.exe as a real process whose work folder holds another program's file under a library
// variant's name, held open so that nobody can rewrite, rename or delete it: qwscan loads
// nothing, says why (on the console and in its receipt), and ends with exit code 2. The file is
// the engine tests' scripted library, which writes "loaded;" into the file QLXS_SCRIPT_LOG names
// as soon as anything loads it.
#include <gtest/gtest.h>

#include "base/u16.h"
#include "tests/cli/console_run.h"

namespace qws {
namespace {

TEST(QwscanPlantedLibrary, AHeldForeignLibraryIsNotLoadedAndTheRunEndsWithExitCodeTwo) {
  const std::string planted = test::ReadFileBytes(test::BinFolder() + L"\\scripted_full.dll");
  ASSERT_FALSE(planted.empty()) << "the scripted library is missing";
  for (const wchar_t* name : {L"qlxs_apiW_a.dll", L"qlxs_apiW.dll"}) {
    SCOPED_TRACE(U16ToUtf8(ToU16(name)));
    test::TempFolder work, files;
    const std::wstring file = work / name;
    test::WriteFileBytes(file, planted);
    ScopedHandle holder(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder.is_valid());
    const std::wstring calls = files / L"calls.txt";
    SetEnvironmentVariableW(L"QLXS_SCRIPT_LOG", calls.c_str());
    test::WriteFileBytes(files / L"clean.txt", "nothing to see");

    const std::wstring receipt = files / L"receipt.json";
    const test::ConsoleRun run =
        test::RunConsole(test::BinFolder() + L"\\qwscan.exe", L"--work \"" + work.path() + L"\" --no-update --json \"" +
                                                                 receipt + L"\" \"" + files.path() + L"\"");
    SetEnvironmentVariableW(L"QLXS_SCRIPT_LOG", nullptr);
    ASSERT_TRUE(run.exitCode.has_value()) << run.out;
    EXPECT_EQ(*run.exitCode, 2u) << run.out << run.err;
    // The console stream writes line ends as CR LF.
    EXPECT_EQ(run.out, "qwscan: the scanning library in " + U16ToUtf8(ToU16(work.path())) +
                           " was replaced by another program and could not be restored; nothing was loaded.\r\n");
    EXPECT_NE(test::ReadFileBytes(receipt).find("\"reason\": \"library replaced\""), std::string::npos)
        << test::ReadFileBytes(receipt);
    EXPECT_EQ(test::ReadFileBytes(calls).find("loaded;"), std::string::npos) << "the planted library was loaded";
    EXPECT_TRUE(test::ReadFileBytes(file) == planted) << "the held file changed";
  }
}

}  // namespace
}  // namespace qws

// The program's test variant (QuellixWebSweep_scripted) and the scripted library it carries, for
// scenarios that slow the engine down or make it fail.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/support/win_test_support.h"

namespace qws::test {

// The scripted library of the engine tests as the plain variant: the test variant of the program
// carries it in place of its own, writes it into the work folder and loads it (for its scan,
// with anti-stealth off) as it loads its own. The update runs on the real anti-stealth variant.
// The script reaches the library through the environment the program inherits; the library
// writes every call into a file.
class ScriptedPlainLibrary {
 public:
  explicit ScriptedPlainLibrary(const std::string& script) {
    EXPECT_TRUE(FileExists(program())) << "the program's test variant is missing";
    SetEnvironmentVariableA("QLXS_SCRIPT", script.c_str());
    SetEnvironmentVariableW(L"QLXS_SCRIPT_LOG", log_.c_str());
  }
  ~ScriptedPlainLibrary() {
    SetEnvironmentVariableW(L"QLXS_SCRIPT", nullptr);
    SetEnvironmentVariableW(L"QLXS_SCRIPT_LOG", nullptr);
  }
  // The program that carries it.
  static std::wstring program() { return BinFolder() + L"\\QuellixWebSweep_scripted.exe"; }
  // The library's calls in the program so far, each ended by ';'.
  std::string Calls() const { return ReadFileBytes(log_); }
  bool WaitForCall(const std::string& call, std::chrono::milliseconds timeout) const {
    return WaitUntil([&] { return Calls().find(call) != std::string::npos; }, timeout);
  }
  // The engine was released whole at the end, and nothing of it before the last `call`:
  // nothing was released while a worker was still calling.
  testing::AssertionResult ReleasedWholeAfter(const std::string& call) const {
    const std::string calls = Calls();
    const size_t after = calls.rfind(call);
    if (after == std::string::npos) return testing::AssertionFailure() << "no " << call << " in " << calls;
    if (calls.find("scanner_destroy;") < after) return testing::AssertionFailure() << "released under it: " << calls;
    if (!calls.ends_with("ferry_send;ferry_destroy;scanner_destroy;global_setup_destroy;"))
      return testing::AssertionFailure() << "not released whole: " << calls;
    return testing::AssertionSuccess();
  }

 private:
  TempFolder logFolder_;
  const std::wstring log_ = logFolder_ / L"calls.txt";
};

}  // namespace qws::test

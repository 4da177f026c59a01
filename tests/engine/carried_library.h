// The library variants the program carries, as a test program (which carries none) must hand
// them to its bridges: the bytes of the built files that the program takes in as resources.
#pragma once

#include <string>

#include "engine/library_extraction.h"
#include "tests/support/win_test_support.h"

namespace qws::test {

inline CarriedLibraries ProgramLibraries() {
  static const std::string antiStealth = ReadFileBytes(BinFolder() + L"\\qlxs_apiW_a.dll");
  static const std::string plain = ReadFileBytes(BinFolder() + L"\\qlxs_apiW.dll");
  return {antiStealth, plain};
}

}  // namespace qws::test

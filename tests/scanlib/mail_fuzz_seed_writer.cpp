// Writes the seeds of mail_fuzz that no Debian tool makes: TNEF, RTF objects, xxencode, BinHex.
//   mail_fuzz_seed_writer <folder>
#include <fstream>
#include <string>

#include "tests/scanlib/mail_writers.h"

// Builds six seeds with the shared mail writers and writes each, in binary, into the folder named
// by the only argument; exit 2 means wrong usage, 1 a failed write.
int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string folder = argv[1];
  // The 0x90 bytes make BinHex escape its run marker, and the embedded NUL needs the explicit
  // length of 6.
  const std::string content = "a seed file\n" + std::string("\x90\x90\x90\0\1\2", 6);
  const std::pair<const char*, std::string> seeds[] = {
      {"seed.tnef", qws::test::MakeTnef("SEED~1.TXT", "seed file.txt", content)},
      {"nested.tnef", qws::test::MakeTnef("FORWARD", "", "", qws::test::MakeTnef("A.TXT", "", content))},
      {"package.rtf", qws::test::MakeRtf("seed.txt", content, true, true)},
      {"object.rtf", qws::test::MakeRtf("", content, false)},
      {"seed.xx", qws::test::MakeXxencode("seed.txt", content)},
      {"seed.hqx", qws::test::MakeBinHex("seed.txt", content)},
  };
  for (const auto& [name, bytes] : seeds)
    if (!(std::ofstream(folder + "/" + name, std::ios::binary) << bytes)) return 1;
  return 0;
}

// Writes the ZIP reader fuzz target's seeds that no Debian tool writes: zstd and implode
// members, ZIP64 records and fields throughout, and the archive that contains itself.
//
//   zip_fuzz_seeds <out folder>
#include <fstream>
#include <string>

#include "tests/scanlib/zip_quine.h"
#include "tests/scanlib/zip_writers.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string folder = argv[1];
  std::string text;
  for (int i = 0; i < 200; ++i) text += "seed line " + std::to_string(i % 17) + "\n";
  using qws::test::WriteZip;
  const std::pair<const char*, std::string> seeds[] = {
      {"zstd.zip", WriteZip({{"a.txt", text, 93, qws::test::ZstdPacked(text), 0, {}}})},
      {"implode.zip", WriteZip({{"a.txt", text, 6, qws::test::Implode(text), 0, {}}})},
      {"zip64.zip", WriteZip({{"a.txt", text, 0, text, 0, {}}, {"b.txt", text, 6, qws::test::Implode(text), 0, {}}}, true)},
      {"self.zip", qws::test::MakeSelfContainingZip()},
  };
  for (const auto& [name, bytes] : seeds) {
    if (bytes.empty()) return 1;
    std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
  }
  return 0;
}

// Writes the UPX-packed forms of programs for the executable fuzz target's seeds: each PE (".exe")
// and ELF (".elf") given, packed with each method.
//   upx_seed_writer <out folder> <program>...
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/scanlib/upx_writer.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (argc < 3) return 2;
  const fs::path out = argv[1];
  for (int i = 2; i < argc; ++i) {
    const fs::path program = argv[i];
    std::ifstream in(program, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const bool elf = program.extension() == ".elf";
    for (const auto& [method, name] : {std::pair{qws::test::UpxMethod::kNrv2b, "nrv2b"}, {qws::test::UpxMethod::kNrv2d, "nrv2d"},
                                       {qws::test::UpxMethod::kNrv2e, "nrv2e"}, {qws::test::UpxMethod::kLzma, "lzma"}}) {
      const std::string packed = elf ? qws::test::UpxElf(bytes.str(), method) : qws::test::UpxPe(bytes.str(), method);
      std::ofstream(out / (program.stem().string() + ".upx-" + name + program.extension().string()), std::ios::binary) << packed;
    }
  }
  return 0;
}

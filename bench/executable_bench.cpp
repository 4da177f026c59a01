// What opening executables costs on ordinary programs: the engine over every PE and ELF file under
// the folders given (by default Wine's Windows DLLs and /usr/bin), read from disk, with the
// self-extracting switch off (executables never opened: the engine as it was before it knew
// them) and on, in turn, several rounds. Prints the time per file of each, and how many files
// the executable reader walked and what it found in them.
//   executable_bench [folder...]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/std_file_source.h"
#include "scanlib/containers/registry.h"
#include "scanlib/engine.h"

namespace fs = std::filesystem;
using namespace qws::scan;

int main(int argc, char** argv) {
  std::vector<fs::path> folders;
  for (int i = 1; i < argc; ++i) folders.emplace_back(argv[i]);
  if (folders.empty()) folders = {"/usr/lib/x86_64-linux-gnu/wine/x86_64-windows", "/usr/lib/wine/x86_64-windows", "/usr/bin"};
  std::vector<fs::path> programs;
  uint64_t bytes = 0;
  for (const fs::path& folder : folders) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
      if (!entry.is_regular_file(error) || entry.is_symlink(error)) continue;
      char mark[4] = {};
      if (std::FILE* file = std::fopen(entry.path().c_str(), "rb")) {
        const size_t got = std::fread(mark, 1, 4, file);
        std::fclose(file);
        if (got == 4 && ((mark[0] == 'M' && mark[1] == 'Z') || std::string_view(mark, 4) == "\x7F" "ELF")) {
          programs.push_back(entry.path());
          bytes += entry.file_size(error);
        }
      }
    }
  }
  if (programs.empty()) {
    std::fprintf(stderr, "no programs found\n");
    return 1;
  }
  SignatureSet set;
  ParseModule(ModuleFormat::kNdb,
              "Eicar-Test-Signature:0:0:58354f2150254041505b345c505a58353428505e2937434329377d2445494341522d5354414e444152442d414e544956495255532d544553542d46494c452124482b482a\n",
              set);
  const Engine engine(std::move(set));
  const auto run = [&](bool sfx, uint64_t& walked, uint64_t& incomplete) {
    ScanSwitches switches;
    switches.archives = true;
    switches.sfx = sfx;
    walked = incomplete = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const fs::path& program : programs) {
      qws::bench::StdFileSource source(program);
      const ScanReport report = engine.Scan(source, switches, {}, program.filename().u16string());
      walked += report.members_scanned > 0;
      incomplete += !report.incomplete.empty();
    }
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / programs.size();
  };
  std::printf("%zu programs, %.1f MB; load average:", programs.size(), bytes / 1048576.0);
  if (std::FILE* load = std::fopen("/proc/loadavg", "r")) {
    char text[64] = {};
    if (std::fgets(text, sizeof text, load)) std::printf(" %s", text);
    std::fclose(load);
  }
  std::vector<double> off, on;
  uint64_t walked = 0, incomplete = 0, unused = 0;
  run(false, unused, unused);  // the page cache warmed
  for (int round = 0; round < 6; ++round) {  // each first in every other round
    if (round % 2) off.push_back(run(false, unused, unused));
    on.push_back(run(true, walked, incomplete));
    if (round % 2 == 0) off.push_back(run(false, unused, unused));
  }
  // The decision alone, on the first bytes held in memory: what the switch adds to each program.
  std::vector<std::string> heads;
  std::vector<uint64_t> sizes;
  for (const fs::path& program : programs) {
    qws::bench::StdFileSource source(program);
    std::string head(static_cast<size_t>(std::min<uint64_t>(source.size(), kRecognitionBytes)), '\0');
    head.resize(source.Read(0, head.data(), head.size()));
    heads.push_back(std::move(head));
    sizes.push_back(source.size());
  }
  size_t opened = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int round = 0; round < 20; ++round)
    for (size_t i = 0; i < heads.size(); ++i) opened += RecogniseContainer(heads[i], sizes[i], true) != nullptr;
  const double decision = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / (20.0 * heads.size());
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::printf("| executables | us/file, median of 6 | best |\n|---|---|---|\n");
  std::printf("| not opened (switch off) | %.1f | %.1f |\n", median(off), *std::min_element(off.begin(), off.end()));
  std::printf("| opened (switch on) | %.1f | %.1f |\n", median(on), *std::min_element(on.begin(), on.end()));
  std::printf("the decision from the headers alone: %.2f us/program (%zu of %zu opened)\n", decision, opened / 20, heads.size());
  std::printf("programs walked (an overlay or UPX marks): %llu, of which not scanned completely: %llu\n",
              static_cast<unsigned long long>(walked), static_cast<unsigned long long>(incomplete));
  return 0;
}

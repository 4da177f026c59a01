// What recognising containers costs on ordinary files: the heads (first 64 KiB) of this
// machine's files under /usr (source, documentation, scripts, libraries and programs), each
// asked of every container reader as the engine does, and of the text formats' readers (mail,
// mbox, uuencode, BinHex, RTF, TNEF) alone; beside it what the engine's scan of the same files
// takes. Lists the files a text format's reader took, for a look at whether they are what it
// says.
//
//   recognition_bench [megabytes]    (default 64: the heads read, at most)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "scanlib/containers/registry.h"
#include "scanlib/engine.h"

namespace fs = std::filesystem;
using namespace qws::scan;

int main(int argc, char** argv) {
  const uint64_t budget = (argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 64) << 20;
  std::vector<std::pair<std::string, std::string>> heads;  // path, head
  uint64_t total = 0;
  std::vector<fs::path> paths;
  for (const char* root : {"/usr/include", "/usr/share/doc", "/usr/share/perl5", "/usr/lib/python3", "/usr/bin", "/usr/lib/x86_64-linux-gnu"}) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end;
         it != end; it.increment(error))
      if (!error && it->is_regular_file(error) && !it->is_symlink(error)) paths.push_back(it->path());
  }
  std::sort(paths.begin(), paths.end());
  // An even spread over the roots, in a fixed order.
  for (size_t step = std::max<size_t>(1, paths.size() / 20000), i = 0; i < paths.size() && total < budget; i += step) {
    std::ifstream in(paths[i], std::ios::binary);
    std::string head(kRecognitionBytes, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(in.gcount()));
    total += head.size();
    heads.emplace_back(paths[i].string(), std::move(head));
  }
  const std::vector<std::string_view> text_formats = {"MIME", "mbox", "uuencode", "BinHex", "RTF", "TNEF"};
  std::vector<const ContainerReader*> text_readers;
  for (const ContainerReader* reader : ContainerReaders())
    if (std::find(text_formats.begin(), text_formats.end(), reader->name()) != text_formats.end()) text_readers.push_back(reader);

  const auto time = [&](auto&& ask) {
    constexpr int kRounds = 20;
    size_t taken = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < kRounds; ++round)
      for (const auto& [path, head] : heads) taken += ask(head) ? 1 : 0;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return std::pair{seconds * 1e9 / (kRounds * static_cast<double>(heads.size())), taken / kRounds};
  };
  const auto [all_ns, all_taken] = time([](const std::string& head) { return RecogniseContainer(head) != nullptr; });
  const auto [text_ns, text_taken] = time([&](const std::string& head) {
    bool any = false;
    for (const ContainerReader* reader : text_readers) any = reader->Recognises(head) || any;
    return any;
  });
  // The engine's own scan of the same bytes, without signatures, archives off: the cost the
  // recognition is to be weighed against.
  const Engine engine{SignatureSet{}};
  ScanSwitches switches;
  const auto start = std::chrono::steady_clock::now();
  for (const auto& [path, head] : heads) {
    MemorySource source(head);
    engine.Scan(source, switches);
  }
  const double scan_ns = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 1e9 /
                         static_cast<double>(heads.size());
  std::printf("%zu files, %.1f MB of heads\n", heads.size(), static_cast<double>(total) / (1 << 20));
  std::printf("| | ns per file | files taken |\n|---|---|---|\n");
  std::printf("| every reader (the engine's recognition) | %.0f | %zu |\n", all_ns, all_taken);
  std::printf("| the text formats' readers alone | %.0f | %zu |\n", text_ns, text_taken);
  std::printf("| the engine's scan of the head, archives off | %.0f | |\n", scan_ns);
  for (const ContainerReader* reader : text_readers) {
    const auto [ns, taken] = time([&](const std::string& head) { return reader->Recognises(head); });
    std::printf("| %s alone | %.0f | %zu |\n", std::string(reader->name()).c_str(), ns, taken);
  }
  for (const auto& [path, head] : heads)
    for (const ContainerReader* reader : text_readers)
      if (reader->Recognises(head)) std::printf("taken for %s: %s\n", std::string(reader->name()).c_str(), path.c_str());
  return 0;
}

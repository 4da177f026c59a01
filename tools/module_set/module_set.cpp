// Signed module sets for the update server.
//
//   module_set build --key <private key> --build <n> --out <folder> [--eicar] <signature files>...
//       copies the signature files (.hdb, .hsb, .ndb, .ldb, .fp, .sfp, .ign2, .mdb, .msb) into
//       <folder>, and those of signature containers (.cvd, .cld, .cud, .tar.gz), and writes the
//       manifest (build, names, sizes, SHA-256) and its detached signature; --eicar adds
//       eicar.ndb with the signature of the EICAR test file.
//   module_set pack --from <folder> --content <server content folder> [--as <name>]
//       puts a built set where qws-server serves it: <content>/download/engineqws3/ (or
//       <content>/download/<name>/).
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "base/crypto.h"
#include "scanlib/manifest.h"
#include "scanlib/signature_set.h"
#include "tools/module_set/signature_archive.h"

namespace fs = std::filesystem;
using namespace qws;

namespace {

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return static_cast<bool>(out);
}

// Assembled from two halves so that no source file is the test file itself.
std::string EicarSignature() {
  const std::string head = "X5O!P%@AP[4\\PZX54(P^)7CC)7}$";
  const std::string tail = std::string("EICAR-STANDARD-ANTIVIRUS-") + "TEST-FILE!";
  return "Eicar-Test-Signature:0:0:" + crypto::ToHex(head + tail) + "\n";
}

int Usage() {
  std::cerr << "usage: module_set build --key <private key> --build <n> --out <folder> [--eicar] <files>...\n"
               "       (signature files, and .cvd, .cld, .cud and .tar.gz containers of them)\n"
               "       module_set pack --from <folder> --content <content folder> [--as <name>]\n";
  return 2;
}

int Build(int argc, char** argv) {
  fs::path key_file, out;
  uint32_t build = 0;
  bool eicar = false;
  std::vector<fs::path> files;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--key" && i + 1 < argc) key_file = argv[++i];
    else if (arg == "--build" && i + 1 < argc) build = static_cast<uint32_t>(std::stoul(argv[++i]));
    else if (arg == "--out" && i + 1 < argc) out = argv[++i];
    else if (arg == "--eicar") eicar = true;
    else if (arg.rfind("--", 0) == 0) return Usage();
    else files.push_back(arg);
  }
  if (key_file.empty() || out.empty() || build == 0) return Usage();
  auto key = crypto::ParsePrivateKey(ReadFile(key_file));
  if (!key) {
    std::cerr << "module_set: cannot read the private key " << key_file << "\n";
    return 1;
  }
  // Every input is read and checked before the folder is replaced: a failed build keeps the
  // set that was there.
  scan::Manifest manifest;
  manifest.build = build;
  std::vector<tools::SignatureFile> modules;
  auto add = [&](const std::string& name, std::string bytes) {
    for (const scan::ManifestModule& module : manifest.modules) {
      if (module.name == name) {
        std::cerr << "module_set: two modules are named " << name << "\n";
        return false;
      }
    }
    scan::SignatureSet check;
    scan::ParseModule(scan::FormatOfModuleName(name), bytes, check);
    if (check.rejected_lines) std::cerr << "module_set: " << name << ": " << check.RejectionSummary() << "\n";
    manifest.modules.push_back({name, bytes.size(), crypto::Sha256(bytes)});
    modules.push_back({name, std::move(bytes)});
    return true;
  };
  if (eicar && !add("eicar.ndb", EicarSignature())) return 1;
  for (const fs::path& file : files) {
    const std::string name = file.filename().string();
    if (!fs::is_regular_file(file)) {
      std::cerr << "module_set: cannot read " << file << "\n";
      return 1;
    }
    if (tools::IsSignatureArchiveName(name)) {
      std::string why;
      auto archive = tools::UnpackSignatureArchive(name, ReadFile(file), why);
      if (!archive) {
        std::cerr << "module_set: " << file << ": " << why << "\n";
        return 1;
      }
      if (!archive->header.empty()) std::cerr << "module_set: " << name << ": " << archive->header << "\n";
      std::cerr << "module_set: " << name << ": " << archive->files.size() << " signature files taken, "
                << archive->skipped.size() << " other files skipped\n";
      for (tools::SignatureFile& module : archive->files)
        if (!add(module.name, std::move(module.bytes))) return 1;
      continue;
    }
    if (scan::FormatOfModuleName(name) == scan::ModuleFormat::kUnknown) {
      std::cerr << "module_set: " << file
                << " is neither a signature file (.hdb .hsb .ndb .ldb .fp .sfp .ign2 .mdb .msb) nor a signature"
                   " container (.cvd .cld .cud .tar.gz)\n";
      return 1;
    }
    if (!add(name, ReadFile(file))) return 1;
  }
  std::error_code error;
  fs::remove_all(out, error);
  fs::create_directories(out);
  for (const tools::SignatureFile& module : modules) {
    if (!WriteFile(out / module.name, module.bytes)) {
      std::cerr << "module_set: cannot write " << (out / module.name) << "\n";
      return 1;
    }
  }
  const std::string text = scan::FormatManifest(manifest);
  const std::string signature = scan::SignManifest(text, *key);
  if (signature.empty() || !WriteFile(out / std::string(scan::kManifestName), text) ||
      !WriteFile(out / std::string(scan::kManifestSignatureName), signature)) {
    std::cerr << "module_set: cannot sign or write the manifest\n";
    return 1;
  }
  return 0;
}

int Pack(int argc, char** argv) {
  fs::path from, content;
  std::string name = "engineqws3";
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--from") from = argv[i + 1];
    else if (arg == "--content") content = argv[i + 1];
    else if (arg == "--as") name = argv[i + 1];
    else return Usage();
  }
  if (from.empty() || content.empty() || !fs::exists(from / std::string(scan::kManifestName))) return Usage();
  const fs::path target = content / "download" / name;
  std::error_code error;
  fs::remove_all(target, error);
  fs::create_directories(target);
  fs::copy(from, target, fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
  if (error) {
    std::cerr << "module_set: cannot copy into " << target << ": " << error.message() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  if (command == "build") return Build(argc, argv);
  if (command == "pack") return Pack(argc, argv);
  return Usage();
}

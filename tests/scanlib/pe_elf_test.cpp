// The PE and ELF parser on real programs built at test time (MinGW for PE32 and PE32+, the host's
// gcc for ELF64), on crafted ELF32 files of both byte orders (no 32-bit multilib here), and on a
// table of hostile headers that must be refused or clipped without a read past the buffer.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <fstream>
#include <sstream>

#include "scanlib/engine.h"
#include "scanlib/formats/elf.h"
#include "scanlib/formats/pe.h"
#include "scanlib/signature_set.h"

namespace qws::scan {
namespace {

namespace fs = std::filesystem;

// Reads a whole file in binary; a file that cannot be opened reads as empty.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// What the binutils say about a program, to compare the parser with.
std::string Output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// Writes the low `width` bytes of value at `at`, least significant first unless `big` is set. The
// string grows with zeros when the field runs past its end. For example, Put(s, 0x3C, 0xFFFFFFF0,
// 4) writes F0 FF FF FF, and with big set FF FF FF F0.
void Put(std::string& s, size_t at, uint64_t value, size_t width, bool big = false) {
  if (s.size() < at + width) s.resize(at + width, '\0');
  for (size_t i = 0; i < width; ++i) s[at + i] = static_cast<char>(value >> (8 * (big ? width - 1 - i : i)));
}

// The fixtures are built once for the whole suite, by a script that compiles programs with MinGW
// and the host's gcc. Every test reads them from folder_, a static pointer allocated in
// SetUpTestSuite and deleted in TearDownTestSuite.
class PeElfTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/qws-pe-elf-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = new fs::path(pattern);
    // carried.txt is the script's first argument; one of its outputs, carried.txt.carrier64.exe,
    // is among the PE cases below.
    std::ofstream(*folder_ / "carried.txt") << "carried text\n";
    const std::string command = "'" QWS_SOURCE_DIR "/tests/scanlib/make_executable_fixtures.sh' '" +
                                (*folder_ / "carried.txt").string() + "' '" + folder_->string() + "' >/dev/null 2>&1";
    // The script's output is discarded; only its exit status is checked.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  static void TearDownTestSuite() {
    fs::remove_all(*folder_);
    delete folder_;
  }
  static fs::path* folder_;
};
fs::path* PeElfTest::folder_ = nullptr;

// Each field against objdump's reading of the same program.
TEST_F(PeElfTest, MinGwProgramsParseAsObjdumpReadsThem) {
  const struct {
    const char* file;
    const char* objdump;
    bool plus;
    uint16_t machine;
  } cases[] = {{"stub32.exe", "i686-w64-mingw32-objdump", false, 0x14C},
               {"stub64.exe", "x86_64-w64-mingw32-objdump", true, 0x8664},
               {"carried.txt.carrier64.exe", "x86_64-w64-mingw32-objdump", true, 0x8664}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string bytes = Read(*folder_ / c.file);
    MemorySource source(bytes);
    const pe::Parsed parsed = pe::Parse(source);
    ASSERT_TRUE(parsed.image);
    const pe::Image& image = *parsed.image;
    EXPECT_EQ(image.pe32_plus, c.plus);
    EXPECT_EQ(image.machine, c.machine);
    // Each program must have all 16 data directories and no overlay: overlay_offset equals the
    // file's size when nothing follows the sections.
    EXPECT_EQ(image.directories.size(), 16u);
    EXPECT_FALSE(image.has_overlay()) << image.overlay_offset << " of " << bytes.size();
    EXPECT_EQ(image.overlay_offset, bytes.size());

    const std::string headers = Output(std::string(c.objdump) + " -x '" + (*folder_ / c.file).string() + "'");
    // The entry address is formatted as 16 hex digits. objdump prints PE32 addresses with 8, so
    // for those the first 8 characters, the leading zeros, are skipped. An image base of 0x400000
    // with entry RVA 0x1500 is then sought as start address 0x00401500.
    char expected_entry[32];
    std::snprintf(expected_entry, sizeof expected_entry, "%016llx",
                  static_cast<unsigned long long>(image.image_base + image.entry_rva));
    EXPECT_NE(headers.find(std::string("start address 0x") + (c.plus ? expected_entry : expected_entry + 8)), std::string::npos)
        << headers.substr(0, 400);
    // Every section objdump lists, with its sizes and places ("Idx Name Size VMA LMA File off").
    ASSERT_FALSE(image.sections.empty());
    for (const pe::Section& section : image.sections) {
      char line[128];
      // The name is padded to 13 columns and followed by the virtual size in 8 hex digits, as
      // objdump's section table lays them out. The raw offset is then sought only from that line
      // onward.
      std::snprintf(line, sizeof line, "%-13s %08x", section.name.c_str(), section.virtual_size);
      EXPECT_NE(headers.find(line), std::string::npos) << line;
      char place[64];
      std::snprintf(place, sizeof place, "%08x", section.raw_offset);
      EXPECT_NE(headers.find(place, headers.find(line)), std::string::npos) << section.name;
    }
    // The entry point's offset holds the bytes at its address.
    ASSERT_TRUE(image.entry_offset);
    // The entry's file offset must be its section's raw offset plus the RVA's distance into the
    // section. RvaToOffset must give the raw offset for the section's own start.
    const pe::Section* text = image.SectionAt(image.entry_rva);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(*image.entry_offset, text->raw_offset + (image.entry_rva - text->virtual_address));
    EXPECT_EQ(image.RvaToOffset(text->virtual_address), text->raw_offset);
    // An RVA 0x1000 past the image's size lies in no section and maps to nothing.
    EXPECT_FALSE(image.RvaToOffset(image.size_of_image + 0x1000));

    // The imports objdump names are the ones read.
    const std::vector<pe::ImportedLibrary> imports = pe::ReadImports(source, image);
    ASSERT_FALSE(imports.empty());
    size_t functions = 0;
    for (const pe::ImportedLibrary& library : imports) {
      EXPECT_NE(headers.find("DLL Name: " + library.dll), std::string::npos) << library.dll;
      for (const pe::ImportedFunction& function : library.functions) {
        ++functions;
        // Functions imported by ordinal carry no name to look for in objdump's listing.
        if (!function.by_ordinal) {
          EXPECT_NE(headers.find(" " + function.name), std::string::npos) << function.name;
        }
      }
    }
    // More than five functions and at least one of the four printf-family names below show that
    // the import table was walked past its first entries.
    EXPECT_GT(functions, 5u);
    bool printf_found = false;
    for (const auto& library : imports)
      for (const auto& function : library.functions) printf_found |= function.name == "printf" || function.name == "__stdio_common_vfprintf" || function.name == "__acrt_iob_func" || function.name == "vfprintf";
    EXPECT_TRUE(printf_found);
  }
}

TEST_F(PeElfTest, OverlayStartsAfterTheSectionsAndLeavesOutACertificateTable) {
  const std::string stub = Read(*folder_ / "stub64.exe");
  const std::string appended = "appended bytes";
  MemorySource with_overlay(stub + appended);
  const pe::Parsed parsed = pe::Parse(with_overlay);
  ASSERT_TRUE(parsed.image);
  EXPECT_EQ(parsed.image->overlay_offset, stub.size());
  EXPECT_EQ(parsed.image->overlay_end, stub.size() + appended.size());

  // A certificate table after the appended data ends the overlay; one right after the
  // sections is no overlay at all.
  const pe::Image& image = *parsed.image;
  // Locates the certificate directory's entry. pe_offset + 24 skips the 4-byte signature and the
  // 20-byte file header. Then come 96 or 112 bytes of optional header in PE32 or PE32+, and each
  // directory takes 8 bytes, an address then a size; for this entry the address is a file offset.
  const size_t directory = image.pe_offset + 24 + (image.pe32_plus ? 112 : 96) + 8 * pe::kCertificateDirectory;
  const std::string certificate(64, 'C');
  std::string signed_file = stub + appended + certificate;
  // The certificate starts at the end of the appended bytes and is 64 bytes long, so the overlay
  // must stop where the certificate starts.
  Put(signed_file, directory, stub.size() + appended.size(), 4);
  Put(signed_file, directory + 4, certificate.size(), 4);
  const pe::Parsed signed_parsed = pe::Parse(signed_file, signed_file.size());
  ASSERT_TRUE(signed_parsed.image);
  EXPECT_EQ(signed_parsed.image->overlay_offset, stub.size());
  EXPECT_EQ(signed_parsed.image->overlay_end, stub.size() + appended.size());
  // An unstripped program's symbols and string table are no overlay either; what follows them is.
  std::string symbols = stub + std::string(2 * 18, 'S') + std::string("\x0A\0\0\0names!", 10);
  // In the file header, the symbol table's file offset is at pe_offset + 12 and the symbol count
  // at pe_offset + 16.
  Put(symbols, image.pe_offset + 12, stub.size(), 4);
  Put(symbols, image.pe_offset + 16, 2, 4);
  // Without appended bytes the overlay starts and ends at the file's end; with them it covers
  // exactly the appended text.
  for (const std::string& bytes : {symbols, symbols + appended}) {
    MemorySource source(bytes);
    const pe::Parsed with_symbols = pe::Parse(source);
    ASSERT_TRUE(with_symbols.image);
    EXPECT_EQ(with_symbols.image->symbols_offset, stub.size());
    EXPECT_EQ(with_symbols.image->symbols_end, symbols.size());
    EXPECT_EQ(with_symbols.image->overlay_offset, symbols.size());
    EXPECT_EQ(with_symbols.image->overlay_end, bytes.size());
  }
  // A certificate right after the original file, with nothing between, leaves no overlay.
  std::string signed_only = stub + certificate;
  Put(signed_only, directory, stub.size(), 4);
  Put(signed_only, directory + 4, certificate.size(), 4);
  const pe::Parsed only = pe::Parse(signed_only, signed_only.size());
  ASSERT_TRUE(only.image);
  EXPECT_FALSE(only.image->has_overlay());
}

TEST_F(PeElfTest, HostProgramParsesAsReadelfReadsIt) {
  const fs::path file = *folder_ / "stub.elf";
  const std::string bytes = Read(file);
  MemorySource source(bytes);
  const elf::Parsed parsed = elf::Parse(source);
  ASSERT_TRUE(parsed.image);
  const elf::Image& image = *parsed.image;
  EXPECT_TRUE(image.is64);
  EXPECT_FALSE(image.big_endian);
  EXPECT_FALSE(image.has_overlay()) << image.data_end << " of " << bytes.size();
  // -W keeps long lines whole, so each searched string lies on one line.
  const std::string header = Output("readelf -h -l -S -W '" + file.string() + "'");
  char entry[64];
  // The padding copies readelf's column layout, and the address is lowercase hex without leading
  // zeros.
  std::snprintf(entry, sizeof entry, "Entry point address:               0x%llx", static_cast<unsigned long long>(image.entry));
  EXPECT_NE(header.find(entry), std::string::npos) << header.substr(0, 600);
  size_t loads = 0;
  // Segment type 1 is PT_LOAD; the test expects at least two of them.
  for (const elf::Segment& segment : image.segments) loads += segment.type == 1;
  EXPECT_GE(loads, 2u);
  // The trailing newline keeps a count of 3 from matching 30.
  EXPECT_NE(header.find("Number of section headers:         " + std::to_string(image.sections.size()) + "\n"), std::string::npos);
  for (const char* name : {".text", ".rodata", ".data", ".shstrtab"}) {
    bool found = false;
    for (const elf::Section& section : image.sections) found |= section.name == name;
    EXPECT_TRUE(found) << name;
  }
  // The entry point's offset: readelf's .text holds it, at the same distance from its start.
  ASSERT_TRUE(image.entry_offset);
  // Only .text is checked: the entry address must lie at or after its start, and the file offset
  // keeps the same distance from the section's offset.
  for (const elf::Section& section : image.sections)
    if (section.name == ".text") {
      ASSERT_GE(image.entry, section.address);
      EXPECT_EQ(*image.entry_offset, section.offset + (image.entry - section.address));
    }
}

// ELF32 of both byte orders: a header, one loaded segment, two sections and their name table.
std::string CraftedElf32(bool big) {
  // The identity bytes: the magic, class 1 for 32-bit, data 2 for big-endian or 1 for
  // little-endian, and version 1. The rest of the 52-byte header is filled below.
  std::string e = std::string("\x7F" "ELF\x01", 5) + (big ? '\x02' : '\x01') + '\x01';
  e.resize(52, '\0');
  Put(e, 16, 2, 2, big);            // ET_EXEC
  Put(e, 18, big ? 8 : 3, 2, big);  // MIPS or i386
  // e_entry is 0x8048080. The segment below maps 0x8048000 to file offset 0, so the entry lies at
  // offset 0x80, the start of .text.
  Put(e, 24, 0x8048000 + 0x80, 4, big);
  Put(e, 28, 52, 4, big);           // e_phoff
  Put(e, 32, 0x100, 4, big);        // e_shoff
  // Program header entries are 32 bytes and there is one; section header entries are 40 bytes and
  // there are three, entry 0 left empty.
  Put(e, 42, 32, 2, big);
  Put(e, 44, 1, 2, big);
  Put(e, 46, 40, 2, big);
  Put(e, 48, 3, 2, big);
  Put(e, 50, 2, 2, big);            // the name table's index
  // The one program header, at 52: offset 0, address 0x8048000, file and memory size 0xC0. It
  // covers the headers and the code, which is filled with 0x90 up to 0xC0.
  Put(e, 52, 1, 4, big);            // PT_LOAD
  Put(e, 56, 0, 4, big);
  Put(e, 60, 0x8048000, 4, big);
  Put(e, 68, 0xC0, 4, big);
  Put(e, 72, 0xC0, 4, big);
  e.resize(0xC0, '\x90');
  // The name table sits at 0xC0 and is 17 bytes long: ".text" at index 1 and ".shstrtab" at index
  // 7. Zeros then pad up to the section table at 0x100.
  const std::string names("\0.text\0.shstrtab\0", 17);
  e += names;
  e.resize(0x100, '\0');
  // Three 40-byte section headers, with sh_name, sh_type, sh_addr, sh_offset and sh_size set at 0,
  // 4, 12, 16 and 20. .text is type 1 with 0x40 bytes at 0x80; .shstrtab is type 3 over the name
  // table.
  std::string table(120, '\0');
  Put(table, 40 + 0, 1, 4, big);  // ".text"
  Put(table, 40 + 4, 1, 4, big);
  Put(table, 40 + 12, 0x8048080, 4, big);
  Put(table, 40 + 16, 0x80, 4, big);
  Put(table, 40 + 20, 0x40, 4, big);
  Put(table, 80 + 0, 7, 4, big);  // ".shstrtab"
  Put(table, 80 + 4, 3, 4, big);
  Put(table, 80 + 16, 0xC0, 4, big);
  Put(table, 80 + 20, names.size(), 4, big);
  // 0x100 + 120 = 376 bytes, ending with the section table, so nothing lies past the described
  // data and there is no overlay.
  return e + table;
}

TEST_F(PeElfTest, Elf32OfBothByteOrders) {
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    const std::string bytes = CraftedElf32(big);
    MemorySource source(bytes);
    const elf::Parsed parsed = elf::Parse(source);
    ASSERT_TRUE(parsed.image);
    EXPECT_FALSE(parsed.image->is64);
    EXPECT_EQ(parsed.image->big_endian, big);
    EXPECT_EQ(parsed.image->machine, big ? 8 : 3);
    EXPECT_EQ(parsed.image->entry, 0x8048080u);
    EXPECT_EQ(parsed.image->entry_offset, 0x80u);
    ASSERT_EQ(parsed.image->sections.size(), 3u);
    EXPECT_EQ(parsed.image->sections[1].name, ".text");
    EXPECT_EQ(parsed.image->sections[2].name, ".shstrtab");
    EXPECT_EQ(parsed.image->sections[1].offset, 0x80u);
    EXPECT_FALSE(parsed.image->has_overlay());
    // Four bytes appended after the section table become an overlay.
    MemorySource appended(bytes + "more");
    EXPECT_TRUE(elf::Parse(appended).image->has_overlay());
  }
}

// Hostile headers: each refused with its reason, or parsed with what lies in the file only.
// The engine takes a program's layout from this parser: signatures at the entry point and at a
// section's start match the real programs there, and only there.
TEST_F(PeElfTest, TheEngineMatchesSignaturesAtTheLayoutsOffsets) {
  auto hex = [](std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) out += "0123456789abcdef"[c >> 4], out += "0123456789abcdef"[c & 15];
    return out;
  };
  const struct {
    const char* file;
    const char* target;  // .ndb's: 1 Windows programs, 6 ELF
  } cases[] = {{"stub32.exe", "1"}, {"stub64.exe", "1"}, {"stub.elf", "6"}};
  for (const auto& c : cases) {
    const std::string bytes = Read(*folder_ / c.file);
    MemorySource parse_source(bytes);
    // entry and section are file offsets from the parser's layout; the signatures copy the 12
    // bytes found at each.
    uint64_t entry = 0, section = 0;
    if (std::string(c.target) == "1") {
      const pe::Parsed parsed = pe::Parse(parse_source);
      ASSERT_TRUE(parsed.image && parsed.image->entry_offset && !parsed.image->sections.empty()) << c.file;
      entry = *parsed.image->entry_offset;
      section = parsed.image->sections[0].raw_offset;
    } else {
      const elf::Parsed parsed = elf::Parse(parse_source);
      ASSERT_TRUE(parsed.image && parsed.image->entry_offset && parsed.image->sections.size() > 1) << c.file;
      entry = *parsed.image->entry_offset;
      section = parsed.image->sections[1].offset;  // section 0 is the empty one
    }
    const std::string at_entry = hex(bytes.substr(entry, 12)), at_section = hex(bytes.substr(section, 12));
    const std::string target = c.target;
    // PE's first section is S0; ELF's section 0 is the empty one, so its first real section is S1.
    const std::string section_name = target == "1" ? "S0+0" : "S1+0";
    // The bytes at EP+0 and at the section's start must match. The same bytes sought one byte
    // later, or under the other target type, must not.
    const struct {
      std::string line;
      bool found;
    } signatures[] = {
        {"Layout-Test-EP:" + target + ":EP+0:" + at_entry, true},
        {"Layout-Test-EP-Shifted:" + target + ":EP+1:" + at_entry, false},
        {"Layout-Test-Section:" + target + ":" + section_name + ":" + at_section, true},
        {"Layout-Test-Other-Target:" + std::string(target == "1" ? "6" : "1") + ":EP+0:" + at_entry, false},
    };
    // Each signature gets its own engine, so the infected flag reflects that line alone.
    for (const auto& signature : signatures) {
      SignatureSet set;
      ParseModule(ModuleFormat::kNdb, signature.line + "\n", set);
      // A line that failed to parse would make both not-found expectations pass for nothing, so
      // exactly one body must come out of it.
      ASSERT_EQ(set.bodies.size(), 1u) << signature.line;
      const Engine engine(std::move(set));
      MemorySource source(bytes);
      const ScanReport report = engine.Scan(source, ScanSwitches{});
      EXPECT_EQ(report.infected, signature.found) << c.file << ": " << signature.line;
    }
  }
}

TEST_F(PeElfTest, HostilePeHeaders) {
  const std::string stub = Read(*folder_ / "stub32.exe");
  MemorySource stub_source(stub);
  const pe::Image good = *pe::Parse(stub_source).image;
  // The optional header begins 24 bytes after the PE signature's offset; table is the section
  // table's offset.
  const size_t pe = good.pe_offset, optional = pe + 24, table = good.section_table_offset;
  const struct {
    const char* what;
    std::function<std::string()> make;
    std::optional<pe::Failure> failure;  // nullopt: parses
  } cases[] = {
      {"empty", [] { return std::string(); }, pe::Failure::kNotPe},
      {"MZ alone", [] { return std::string("MZ"); }, pe::Failure::kTruncated},
      {"e_lfanew past the end", [&] { auto s = stub.substr(0, 0x100); Put(s, 0x3C, 0xFFFFFFF0, 4); return s; }, pe::Failure::kNotPe},
      {"e_lfanew wraps", [&] { auto s = stub; Put(s, 0x3C, 0xFFFFFFFF, 4); return s; }, pe::Failure::kNotPe},
      {"no PE signature", [&] { auto s = stub; s[pe] = 'X'; return s; }, pe::Failure::kNotPe},
      {"file header cut off", [&] { return stub.substr(0, pe + 10); }, pe::Failure::kNotPe},
      {"section table cut off", [&] { return stub.substr(0, table + 50); }, pe::Failure::kMalformed},
      {"65535 sections", [&] { auto s = stub; Put(s, pe + 6, 0xFFFF, 2); return s; }, pe::Failure::kMalformed},
      {"optional header size past the file", [&] { auto s = stub; Put(s, pe + 20, 0xFFFF, 2); return s; }, pe::Failure::kMalformed},
      {"optional header too small", [&] { auto s = stub; Put(s, pe + 20, 0x40, 2); Put(s, pe + 6, 0, 2); return s; }, pe::Failure::kMalformed},
      {"unknown optional magic", [&] { auto s = stub; Put(s, optional, 0x999, 2); return s; }, pe::Failure::kMalformed},
      {"2^32-1 directories", [&] { auto s = stub; Put(s, optional + 92, 0xFFFFFFFF, 4); return s; }, std::nullopt},
      {"section data beyond the file", [&] { auto s = stub; Put(s, table + 20, 0xFFFFFF00, 4); Put(s, table + 16, 0xFFFFFFFF, 4); return s; }, std::nullopt},
      {"entry point nowhere", [&] { auto s = stub; Put(s, optional + 16, 0xFFFFFFF0, 4); return s; }, std::nullopt},
      {"certificate table past the end", [&] { auto s = stub; Put(s, optional + 96 + 32, 0xFFFFFFF0, 4); Put(s, optional + 96 + 36, 0x100, 4); return s; }, std::nullopt},
      {"import directory at a wrapping address", [&] { auto s = stub; Put(s, optional + 96 + 8, 0xFFFFFFFC, 4); return s; }, std::nullopt},
  };
  // These are the fields the cases write. e_lfanew is at 0x3C, the section count at pe + 6 and the
  // optional header's size at pe + 20. The entry RVA is at optional + 16 and the PE32 directory
  // count at optional + 92. Directory entries start at optional + 96, 8 bytes each: + 8 is the
  // import address and + 32 the certificate's. A section's raw size and raw offset are at table +
  // 16 and table + 20.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = c.make();
    // An allocation of exactly the file's size: AddressSanitizer catches any read past it.
    const std::unique_ptr<char[]> exact(new char[bytes.size() + 1]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    const pe::Parsed parsed = pe::Parse(std::string_view(exact.get(), bytes.size()), bytes.size());
    // A refused case must give no image and exactly the expected reason.
    if (c.failure) {
      EXPECT_FALSE(parsed.image);
      EXPECT_EQ(parsed.failure, *c.failure);
      continue;
    }
    ASSERT_TRUE(parsed.image);
    const pe::Image& image = *parsed.image;
    // For a case that parses, the overlay bounds and entry offset must lie within the file and the
    // directory count stay at most 16, whatever the header claims.
    EXPECT_LE(image.overlay_offset, bytes.size());
    EXPECT_LE(image.overlay_end, bytes.size());
    EXPECT_LE(image.directories.size(), 16u);
    if (image.entry_offset) {
      EXPECT_LT(*image.entry_offset, bytes.size());
    }
    MemorySource source(bytes);
    // Imports are read even from corrupted headers, and their count must stay within the default
    // library limit.
    const auto imports = pe::ReadImports(source, image);
    EXPECT_LE(imports.size(), pe::ImportLimits{}.max_libraries);
  }
  // A section whose data lies past the file maps no address to an offset.
  std::string beyond = stub;
  // A raw offset of 0x7FFFFF00 puts the first section's data past the file, so even its own start
  // address maps to no offset.
  Put(beyond, table + 20, 0x7FFFFF00, 4);
  const pe::Image clipped = *pe::Parse(beyond, beyond.size()).image;
  EXPECT_FALSE(clipped.RvaToOffset(clipped.sections[0].virtual_address));
}

TEST_F(PeElfTest, HostileElfHeaders) {
  const std::string good = CraftedElf32(false);
  // The cases corrupt the crafted little-endian ELF32. They change e_phoff at 28, e_shoff at 32,
  // e_phentsize at 42, e_phnum at 44 and e_shstrndx at 50. 0x100 + 80 is the .shstrtab header and
  // 52 the program header.
  const struct {
    const char* what;
    std::function<std::string()> make;
    std::optional<elf::Failure> failure;
    // The expected count is 0 when the section table lies past the end, and 3 when only names or
    // the segment are wrong.
    size_t sections = 0;  // when it parses
  } cases[] = {
      {"magic alone", [] { return std::string("\x7F" "ELF"); }, elf::Failure::kNotElf},
      {"unknown class", [&] { auto s = good; s[4] = 9; return s; }, elf::Failure::kNotElf},
      {"unknown byte order", [&] { auto s = good; s[5] = 3; return s; }, elf::Failure::kNotElf},
      {"header cut off", [&] { return good.substr(0, 40); }, elf::Failure::kTruncated},
      {"program headers past the end", [&] { auto s = good; Put(s, 28, 0xFFFFFFF0, 4); return s; }, elf::Failure::kTruncated},
      {"program header entries too small", [&] { auto s = good; Put(s, 42, 8, 2); return s; }, elf::Failure::kMalformed},
      {"65535 program headers", [&] { auto s = good; Put(s, 44, 0xFFFF, 2); return s; }, elf::Failure::kTruncated},
      {"section table past the end", [&] { auto s = good; Put(s, 32, 0xFFFFFFF0, 4); return s; }, std::nullopt, 0},
      {"section names past the end", [&] { auto s = good; Put(s, 0x100 + 80 + 16, 0xFFFFFFF0, 4); return s; }, std::nullopt, 3},
      {"name index out of range", [&] { auto s = good; Put(s, 50, 77, 2); return s; }, std::nullopt, 3},
      {"segment past the end", [&] { auto s = good; Put(s, 52 + 4, 0xFFFFFF00, 4); Put(s, 52 + 16, 0xFFFFFFFF, 4); return s; }, std::nullopt, 3},
  };
  // A parsed image must keep data_end and the entry offset inside the file, and each segment's
  // file size within the bytes from its offset to the end.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemorySource source(c.make());
    const elf::Parsed parsed = elf::Parse(source);
    if (c.failure) {
      EXPECT_FALSE(parsed.image);
      EXPECT_EQ(parsed.failure, *c.failure);
      continue;
    }
    ASSERT_TRUE(parsed.image);
    EXPECT_EQ(parsed.image->sections.size(), c.sections);
    EXPECT_LE(parsed.image->data_end, source.size());
    if (parsed.image->entry_offset) {
      EXPECT_LT(*parsed.image->entry_offset, source.size());
    }
    // min keeps the subtraction from wrapping when a segment's offset lies past the end; its
    // allowed size is then 0.
    for (const elf::Segment& segment : parsed.image->segments)
      EXPECT_LE(segment.file_size, source.size() - std::min(segment.offset, source.size()));
  }
}

}  // namespace
}  // namespace qws::scan

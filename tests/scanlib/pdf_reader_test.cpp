// PDF documents as they come: without or with a broken cross-reference table, with wrong
// lengths, cut short, encrypted, with filters the reader lacks, with strings hidden in object
// streams, and as decompression bombs. Each found or named not fully scanned with its reason.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/crypto.h"
#include "scanlib/engine.h"
#include "tests/scanlib/pdf_writer.h"
#include "tests/scanlib/test_samples.h"

namespace qws::scan {
namespace {

namespace fs = std::filesystem;
namespace encode = test::pdf_encode;
using test::Eicar;
using test::Hex;

// Each call builds a fresh engine from an .ndb line made from the hex of Eicar(). When
// extra_signatures is given, it is added as .hdb text of md5:size:name lines, as LzwAgreesWithQpdf
// passes. Archives are switched on and the source is named doc.pdf. The report names the object
// the match came from, such as obj 4 0.
ScanReport Scan(const std::string& bytes, const std::string& extra_signatures = {}) {
  SignatureSet set;
  ParseModule(ModuleFormat::kNdb, "Eicar-Test-Signature:0:0:" + Hex(Eicar()) + "\n", set);
  if (!extra_signatures.empty()) ParseModule(ModuleFormat::kHdb, extra_signatures, set);
  const Engine engine(std::move(set));
  MemorySource source(bytes);
  ScanSwitches switches;
  switches.archives = true;
  return engine.Scan(source, switches, {}, u"doc.pdf");
}

// Only the first occurrence is replaced. A pattern that is not found fails the running test
// through EXPECT_NE, naming the pattern, and the text comes back unchanged. So a case whose edit
// did not apply is reported instead of quietly scanning the plain document.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// Each character as an octal escape: the raw text never shows the string.
std::string Escaped(const std::string& text) {
  std::string out;
  // Room for a backslash, three octal digits and the NUL, so 'A' (65) becomes \101. Three octal
  // digits hold every byte value, up to 377 for 255.
  char digits[5];
  for (unsigned char c : text) {
    std::snprintf(digits, sizeof digits, "\\%03o", c);
    out += digits;
  }
  return out;
}

// TIFF's predictor: each byte less the one a pixel (here two bytes) before it in its row.
std::string TiffPredicted(const std::string& data, size_t row, size_t pixel) {
  // Differences are taken from `data`, the untouched bytes, and never from `out`. With row 34 and
  // pixel 2, byte 2 becomes data[2] - data[0], and bytes 0 and 1 of each row stay as they are. The
  // row of 34 is the caller's /Columns 17 times /Colors 2, and the deflate at the end matches the
  // stream's /Fl filter.
  std::string out = data;
  for (size_t at = 0; at < data.size(); ++at)
    if (at % row >= pixel) out[at] = static_cast<char>(data[at] - data[at - pixel]);
  return encode::Flate(out);
}

TEST(PdfReaderTest, StreamsAreFoundWhateverTheTableAndLengthsSay) {
  const std::string hex = encode::AsciiHex(Eicar());
  const std::string plain = test::MakePdfWithStream("/Filter /ASCIIHexDecode", hex);
  const std::string length = "/Length " + std::to_string(hex.size());
  // In the case of wrong offsets, 0000000015 is object 1's table entry: MakePdf's two header lines
  // take 9 and 6 bytes, and 99999 points past the end. The indirect length names object 9, which
  // the four-object document lacks. In the object stream, /First 4 is the length of its header "5
  // 0 ".
  const struct {
    const char* name;
    std::string document;
    std::u16string member;
  } cases[] = {
      {"a whole document", plain, u"obj 4 0"},
      {"no cross-reference table", plain.substr(0, plain.find("xref")), u"obj 4 0"},
      {"a table of wrong offsets", Replace(plain, "0000000015 00000 n", "0000099999 00000 n"), u"obj 4 0"},
      {"a length too short", Replace(plain, length, "/Length 7"), u"obj 4 0"},
      {"a length beyond the file", Replace(plain, length, "/Length 999999"), u"obj 4 0"},
      {"an indirect length", Replace(plain, length, "/Length 9 0 R"), u"obj 4 0"},
      {"an update appended, its stream new",
       plain + "5 0 obj\n" + test::PdfStream("/Filter /AHx", encode::AsciiHex(Eicar())) + "\nendobj\n", u"obj 4 0"},
      {"a stream after megabytes of others",
       test::MakePdf({"<< /Type /Catalog >>", test::PdfStream("", std::string(3u << 20, 'x')),
                      test::PdfStream("/Length 9 0 R", std::string(1500000, 'y')), test::PdfStream("/Filter /AHx", hex)}),
       u"obj 4 0"},
      {"TIFF's predictor", test::MakePdfWithStream("/Filter /Fl /DecodeParms << /Predictor 2 /Colors 2 /Columns 17 >>",
                                                   TiffPredicted(Eicar(), 34, 2)),
       u"obj 4 0"},
      {"an image codec's bytes scanned as they are", test::MakePdfWithStream("/Filter /DCTDecode", Eicar()), u"obj 4 0"},
      {"an object stream's string",
       test::MakePdfWithStream("/Type /ObjStm /N 1 /First 4 /Filter /FlateDecode",
                               encode::Flate("5 0 << /S /JavaScript /JS (" + Escaped(Eicar()) + ") >>")),
       u"obj 4 0 \u00BB obj 5 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScanReport report = Scan(c.document);
    EXPECT_EQ(report.threat, "Eicar-Test-Signature");
    EXPECT_EQ(report.member, c.member);
  }
}

// The file is read a megabyte at a time: an object whose number, keyword, dictionary or
// "stream" lies across the boundary is found all the same.
TEST(PdfReaderTest, ObjectsAcrossTheReadBlocksAreFound) {
  const std::string object = "4 0 obj\n" + test::PdfStream("/Filter /ASCIIHexDecode", encode::AsciiHex(Eicar())) + "\nendobj\n";
  // The object's first byte moves from 80 bytes before the 1 MiB boundary to 8 bytes after it. The
  // boundary therefore falls in turn inside its number, keyword, dictionary and stream keyword,
  // and then just before it.
  for (int shift = -80; shift <= 8; ++shift) {
    SCOPED_TRACE(shift);
    std::string document = "%PDF-1.7\n%";
    // The "%" opens a comment line padded with 'p' to (1 << 20) + shift - 1 bytes. The "\n"
    // appended next puts the object at exactly (1 << 20) + shift, e.g. 1048496 for shift -80. No
    // xref follows, so only the object scan can find it.
    document.resize(static_cast<size_t>((1 << 20) + shift) - 1, 'p');
    document += "\n" + object + "trailer\n<< /Root 1 0 R >>\n%%EOF\n";
    const ScanReport report = Scan(document);
    EXPECT_EQ(report.threat, "Eicar-Test-Signature");
    EXPECT_EQ(report.member, u"obj 4 0");
  }
}

TEST(PdfReaderTest, WhatCannotBeReadIsNamedWithItsReason) {
  const std::string flate = encode::Flate(Eicar() + std::string(3000, 'x'));
  const struct {
    const char* name;
    std::string document;
    qlxs::IncompleteReason reason;
    std::string detail;
  } cases[] = {
      {"a stream cut short", "%PDF-1.4\n4 0 obj\n<< /Length 500 >>\nstream\nabc",
       qlxs::IncompleteReason::kDamaged, "the stream has no end"},
      {"compressed data cut short",
       test::MakePdfWithStream("/Filter /FlateDecode", flate.substr(0, flate.size() / 2)),
       qlxs::IncompleteReason::kDamaged, "the stream's compressed data ends early"},
      {"broken compressed data", test::MakePdfWithStream("/Filter /FlateDecode", "not deflated at all"),
       qlxs::IncompleteReason::kDamaged, "the stream's compressed data is broken"},
      {"a filter the reader lacks", test::MakePdfWithStream("/Filter /FooDecode", "data"),
       qlxs::IncompleteReason::kUnsupported, "the filter /FooDecode"},
      {"a broken ASCII85 stream", test::MakePdfWithStream("/Filter /A85", "abc{def~>"),
       qlxs::IncompleteReason::kDamaged, "the stream's ASCII85 data holds other characters"},
  };
  // ASSERT_EQ returns from the whole test, so a wrong count also skips the later cases, and
  // front() is never read on an empty list.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScanReport report = Scan(c.document);
    EXPECT_FALSE(report.infected);
    ASSERT_EQ(report.incomplete.size(), 1u);
    EXPECT_EQ(report.incomplete.front().member, u"obj 4 0");
    EXPECT_EQ(report.incomplete.front().reason, c.reason);
    EXPECT_EQ(report.incomplete.front().detail, c.detail);
  }
}

// Bombs in Flate and LZW end at the engine's ratio limit, and fast: the stream is never held.
TEST(PdfReaderTest, BombsStopAtTheRatioLimit) {
  // Deflate shrinks 16 MiB of zeros by roughly a thousand to one, and LZW's ever longer runs of
  // zeros by far more than 100:1. Both pass the limit the detail text names.
  const std::string zeros(16u << 20, '\0');
  for (const auto& [filter, data] : {std::pair{"/FlateDecode", encode::Flate(zeros)}, std::pair{"/LZWDecode", encode::Lzw(zeros)}}) {
    SCOPED_TRACE(filter);
    const ScanReport report = Scan(test::MakePdfWithStream(std::string("/Filter ") + filter, data));
    EXPECT_FALSE(report.infected);
    ASSERT_EQ(report.incomplete.size(), 1u);
    EXPECT_EQ(report.incomplete.front().reason, qlxs::IncompleteReason::kLimit);
    EXPECT_EQ(report.incomplete.front().detail, "the compression ratio limit (100:1)");
  }
}

// Each test gets its own directory. mkdtemp rewrites the XXXXXX of pattern in place, so folder_
// holds the created path. TearDown removes it with everything the script and qpdf wrote there.
class PdfToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qws-pdf-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  fs::path folder_;
};

// An encrypted document's streams are named encrypted, never clean and never infected; unless
// the user password is empty, when they are decrypted and scanned.
TEST_F(PdfToolsTest, EncryptedDocumentsAreNamedEncryptedUnlessTheyOpenWithoutPassword) {
  const fs::path plain = folder_ / "eicar.pdf";
  std::ofstream(plain, std::ios::binary) << test::MakePdfWithAttachment("eicar.com", Eicar());
  const std::string command = "'" QWS_SOURCE_DIR "/tests/scanlib/make_pdf_fixtures.sh' '" + plain.string() + "' '" +
                              folder_.string() + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const ScanReport report = Scan(Read(folder_ / "eicar.encrypted.pdf"));
  EXPECT_FALSE(report.infected);
  ASSERT_FALSE(report.incomplete.empty());
  // Every incomplete entry must carry kEncrypted and name an object; rfind at position 0 is a
  // starts-with test for "obj ".
  for (const Incomplete& part : report.incomplete) {
    EXPECT_EQ(part.reason, qlxs::IncompleteReason::kEncrypted);
    EXPECT_EQ(part.member.rfind(u"obj ", 0), 0u);
  }
  const std::string open = Read(folder_ / "eicar.empty-password.pdf");
  // The empty-password rewrite must still carry /Encrypt; otherwise the finding below would not
  // show that decryption took place.
  ASSERT_NE(open.find("/Encrypt"), std::string::npos);
  const ScanReport decrypted = Scan(open);
  EXPECT_TRUE(decrypted.incomplete.empty());
  EXPECT_EQ(decrypted.threat, "Eicar-Test-Signature");
  EXPECT_EQ(decrypted.member.rfind(u"obj ", 0), 0u);
}

// LZW through every code width and several clear codes, written by the test's encoder that qpdf
// reads back as the same text: the reader's decoding is then the real format's.
TEST_F(PdfToolsTest, LzwAgreesWithQpdf) {
  // A 32-bit linear congruential step, wrapping at 2^32, picks each word's number from 0 to 4095
  // (seed >> 20). It ends about one word in seven with a newline, giving text repetitive enough
  // for LZW strings to grow.
  std::string text;
  uint32_t seed = 12345;
  // 200000 bytes fill the encoder's 3838 codes, from 258 to 4095, several times over. This brings
  // in its clear codes and every code width from 9 to 12 bits.
  while (text.size() < 200000) {
    seed = seed * 1103515245 + 12345;
    text += "word" + std::to_string(seed >> 20) + ((seed >> 8) % 7 == 0 ? "\n" : " ");
  }
  const fs::path document = folder_ / "lzw.pdf";
  std::ofstream(document, std::ios::binary) << test::MakePdfWithStream("/Filter /LZWDecode", encode::Lzw(text));
  const fs::path decoded = folder_ / "decoded.pdf";
  // qpdf writes the stream decoded; the test's text found in its output shows qpdf read the
  // encoder's codes as that text.
  const std::string command = "qpdf --stream-data=uncompress --decode-level=all '" + document.string() + "' '" +
                              decoded.string() + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_NE(Read(decoded).find(text), std::string::npos) << "qpdf decodes the test's LZW to another text";
  // An .hdb line of the text's MD5, its size and a name. Only a decoded stream equal in digest and
  // size to the text can match, so the reader must decode the LZW exactly as qpdf did.
  const ScanReport report = Scan(Read(document), crypto::ToHex(crypto::Md5(text)) + ":" +
                                                     std::to_string(text.size()) + ":Qws.Test.LzwText\n");
  EXPECT_EQ(report.threat, "Qws.Test.LzwText");
  EXPECT_EQ(report.member, u"obj 4 0");
}

}  // namespace
}  // namespace qws::scan

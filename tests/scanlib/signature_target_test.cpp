// Signatures limited to OLE2 files, mail, images and PDFs: each applies to objects of its type,
// found by recognition of top-level objects and members alike, and not to the same bytes
// elsewhere.
#include <gtest/gtest.h>

#include "scanlib/engine.h"
#include "tests/scanlib/ole2_writer.h"
#include "tests/scanlib/pdf_writer.h"
#include "tests/scanlib/test_samples.h"

namespace qws::scan {
namespace {

// The probe's hex form is the whole body pattern in every case, so a match means the engine
// reached these bytes inside an object of the target type.
const std::string kProbe = "QWS-TARGET-PROBE-7f3a";

// Parses one line, builds an engine from it and scans the bytes from memory. Archives are switched
// on so that ZIP members are reached.
ScanReport ScanWith(const std::string& line, ModuleFormat format, const std::string& bytes) {
  SignatureSet set;
  ParseModule(format, line, set);
  // A refused line would make a case fail for the wrong reason, so its rejection summary is
  // printed.
  EXPECT_EQ(set.rejected_lines, 0u) << set.RejectionSummary();
  const Engine engine(std::move(set));
  MemorySource source(bytes);
  ScanSwitches switches;
  switches.archives = true;
  return engine.Scan(source, switches, {});
}

// Little-endian, as the BMP and ICO header fields are.
std::string Le32(uint32_t value) {
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
  return out;
}

TEST(SignatureTarget, MatchesOnlyObjectsOfItsType) {
  const std::string macro = "Sub AutoOpen()\r\n  ' " + kProbe + "\r\nEnd Sub\r\n";
  const std::string ole2 = test::MakeOle2(test::VbaProject("Macros", {{"Module1", macro}}));
  const std::string pdf = test::MakePdfWithStream("", "BT (" + kProbe + ") Tj ET");
  const std::string mime = "From: a@example.com\r\nTo: b@example.com\r\nSubject: hi\r\n\r\n" + kProbe + "\r\n";
  const std::string mbox = "From a@example.com Mon Jan  1 00:00:00 2024\n" + mime;
  const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + kProbe;
  // "BM", a file size of 100, a reserved field, a pixel data offset of 54 and a header size of 40,
  // then the probe.
  const std::string bitmap = "BM" + Le32(100) + Le32(0) + Le32(54) + Le32(40) + kProbe;
  // An icon directory with one 16-byte entry, whose image offset of 22 points just past the
  // directory, where the probe sits.
  const std::string icon = std::string("\0\0\1\0\1\0\x10\x10\0\0\1\0\x20\0", 14) + Le32(0) + Le32(22) + kProbe;
  const std::string tiff = std::string("II*\0", 4) + kProbe;
  struct Case {
    const char* name;
    std::string target;  // the number
    std::string object;
    bool found;
    // Empty when the match is in the top-level object.
    std::u16string member = {};
  };
  // Each type is checked both with its own object and with the probe in text or in another type's
  // object. "%PDX" is a near-miss of a PDF header.
  const Case cases[] = {
      {"OLE2: a VBA module of an OLE2 file", "2", ole2, true, u"Macros/VBA/Module1 (source)"},
      {"OLE2: the module's text alone", "2", macro, false},
      {"OLE2: any type finds the text alone", "0", macro, true},
      {"PDF: a PDF file, not its stream", "10", pdf, true},
      {"PDF: any type names the stream first", "0", pdf, true, u"obj 4 0"},
      {"PDF: the same bytes in text", "10", "%PDX-1.7 BT (" + kProbe + ") Tj ET", false},
      {"PDF: not a mail message", "4", pdf, false},
      {"mail: a MIME message", "4", mime, true},
      {"mail: a mailbox", "4", mbox, true},
      {"mail: the body alone", "4", kProbe + "\r\n", false},
      {"mail: not an image", "5", mime, false},
      {"graphics: PNG", "5", png, true},
      {"graphics: GIF", "5", "GIF89a" + kProbe, true},
      {"graphics: JPEG", "5", "\xFF\xD8\xFF\xE0" + kProbe, true},
      {"graphics: BMP", "5", bitmap, true},
      {"graphics: ICO", "5", icon, true},
      {"graphics: TIFF", "5", tiff, true},
      {"graphics: text that begins like a bitmap", "5", "BMW " + kProbe, false},
      {"graphics: a PNG member of a ZIP", "5", test::MakeZip({{"a.png", png}}, true), true, u"a.png"},
      {"graphics: not an OLE2 file", "2", png, false},
      {"graphics: not a PDF", "10", png, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string hex = test::Hex(kProbe);
    // Both module formats name the same target and the same hex, so ndb and ldb lines must agree
    // on every case.
    for (const auto& [format, line] :
         {std::pair{ModuleFormat::kNdb, "Qws.Target:" + c.target + ":*:" + hex + "\n"},
          std::pair{ModuleFormat::kLdb, "Qws.Target;Engine:51-255,Target:" + c.target + ";0;" + hex + "\n"}}) {
      const ScanReport report = ScanWith(line, format, c.object);
      EXPECT_EQ(report.infected, c.found) << line;
      // The member is checked only when a match is expected.
      if (c.found) {
        EXPECT_EQ(report.member, c.member) << line;
      }
    }
  }
}

// Type 7 is refused with the same normalised-text reason as type 3, and type 9 with a
// not-supported reason.
TEST(SignatureTarget, TextTargetsAreRefusedWithTheirReason) {
  SignatureSet set;
  ParseModule(ModuleFormat::kNdb, "A:7:*:41424344\nB:9:*:41424344\n", set);
  EXPECT_EQ(set.RejectionSummary(),
            "2 lines not usable: 1 target type 7 needs normalised text, 1 target type 9 is not supported");
}

}  // namespace
}  // namespace qws::scan

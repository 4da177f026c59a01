// Writes the seeds of pdf_fuzz: documents with an embedded file and with a stream under each
// filter the reader decodes, and an object stream; make_pdf_fixtures.sh then rewrites the first
// with qpdf (object streams, Flate, encryption).
//
//   pdf_fuzz_seeds <folder>
#include <fstream>
#include <string>

#include "tests/scanlib/pdf_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  namespace encode = qws::test::pdf_encode;
  const std::string folder = argv[1];
  auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
  };
  const std::string text = "BT /F1 12 Tf 72 712 Td (a seed of the PDF reader, a seed) Tj ET\n";
  write("attachment.pdf", qws::test::MakePdfWithAttachment("seed.txt", text));
  write("ahx.pdf", qws::test::MakePdfWithStream("/Filter /AHx", encode::AsciiHex(text)));
  write("a85-flate.pdf", qws::test::MakePdfWithStream("/Filter [/A85 /Fl]", encode::Ascii85(encode::Flate(text))));
  write("lzw.pdf", qws::test::MakePdfWithStream("/Filter /LZWDecode /DecodeParms << /EarlyChange 1 >>", encode::Lzw(text + text)));
  write("rl.pdf", qws::test::MakePdfWithStream("/Filter /RunLengthDecode", encode::RunLength(text + std::string(40, 'z'))));
  write("png.pdf", qws::test::MakePdfWithStream("/Filter /FlateDecode /DecodeParms << /Predictor 15 /Columns 4 /Colors 1 >>",
                                                encode::PngPredicted(text, 4)));
  write("objstm.pdf", qws::test::MakePdfWithStream("/Type /ObjStm /N 2 /First 9",
                                                   "5 0 6 30 << /JS (app.alert\\(1\\)) /S /JavaScript >> [(a) <4142>]"));
  return 0;
}

// Writes the seeds of ole2_fuzz: compound files with 512- and 4096-byte sectors, streams in the
// mini stream and in regular sectors, and a VBA project.
//
//   ole2_fuzz_seeds <folder>
#include <fstream>
#include <string>

#include "tests/scanlib/ole2_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string folder = argv[1];
  auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
  };
  const std::string big(5000, 'b');
  write("v3.ole2", qws::test::MakeOle2({{"WordDocument", big}, {"Data/small", "a small stream"}}, 9));
  write("v4.ole2", qws::test::MakeOle2({{"Workbook", big}, {"ObjectPool/_1/Ole10Native", "native"}}, 12));
  std::vector<qws::test::Ole2Stream> vba = qws::test::VbaProject(
      "Macros", {{"Module1", "Attribute VB_Name = \"Module1\"\r\nSub AutoOpen()\r\n  MsgBox \"hello hello hello\"\r\nEnd Sub\r\n"}});
  vba.push_back({"WordDocument", "a short document"});
  write("vba.doc", qws::test::MakeOle2(vba));
  return 0;
}

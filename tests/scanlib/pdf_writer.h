// PDF documents written by the tests, with the encoders of the filters that no Debian tool
// writes on request: ASCIIHex, ASCII85, LZW (early change), RunLength, and Flate with PNG's row
// predictors. qpdf turns the plain ones into object streams, compressed and encrypted ones
// (make_pdf_fixtures.sh).
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace qws::test {

// A document of the given objects, numbered from 1, with its cross-reference table; object 1
// must be the catalog.
inline std::string MakePdf(const std::vector<std::string>& objects) {
  std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    std::string line = std::to_string(offset);
    out += std::string(10 - line.size(), '0') + line + " 00000 n \n";
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

inline std::string PdfStream(const std::string& entries, const std::string& data) {
  return "<< /Length " + std::to_string(data.size()) + " " + entries + " >>\nstream\n" + data + "\nendstream";
}

// A one-page document whose stream object 4 holds `data`, encoded as `entries` say.
inline std::string MakePdfWithStream(const std::string& entries, const std::string& data) {
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
                  PdfStream(entries, data)});
}

// A document with `content` as an embedded file named `name`.
inline std::string MakePdfWithAttachment(const std::string& name, const std::string& content) {
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [(" + name + ") 4 0 R] >> >> >>",
                  "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
                  "<< /Type /Filespec /F (" + name + ") /UF (" + name + ") /EF << /F 5 0 R >> >>",
                  PdfStream("/Type /EmbeddedFile", content)});
}

namespace pdf_encode {

inline std::string Flate(const std::string& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
            static_cast<uLong>(data.size()), 9);
  out.resize(size);
  return out;
}

inline std::string AsciiHex(const std::string& data) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < data.size(); ++i) {
    out.push_back(digits[static_cast<uint8_t>(data[i]) >> 4]);
    out.push_back(digits[data[i] & 15]);
    if (i % 32 == 31) out.push_back('\n');
  }
  return out + ">";
}

inline std::string Ascii85(const std::string& data) {
  std::string out;
  for (size_t i = 0; i < data.size(); i += 4) {
    const size_t n = std::min<size_t>(4, data.size() - i);
    uint32_t value = 0;
    for (size_t j = 0; j < 4; ++j) value = value << 8 | (j < n ? static_cast<uint8_t>(data[i + j]) : 0);
    if (value == 0 && n == 4) {
      out.push_back('z');
      continue;
    }
    char group[5];
    for (int j = 4; j >= 0; --j) {
      group[j] = static_cast<char>('!' + value % 85);
      value /= 85;
    }
    out.append(group, n + 1);
  }
  return out + "~>";
}

// LZW with 9- to 12-bit codes, widened one code early (EarlyChange 1), a clear code first and
// whenever the table is full.
inline std::string Lzw(const std::string& data) {
  std::string out;
  uint64_t bits = 0;
  int held = 0;
  uint32_t next = 258;
  auto emit = [&](uint32_t code) {
    int width = 9;
    while (width < 12 && (1u << width) <= next) ++width;  // the decoder's table is one entry behind
    bits = bits << width | code;
    held += width;
    while (held >= 8) {
      held -= 8;
      out.push_back(static_cast<char>(bits >> held));
    }
  };
  // The table as (prefix code, byte) -> code; 0 where there is none.
  std::vector<uint16_t> table(4096 * 256);
  emit(256);
  int w = -1;
  for (char c : data) {
    const uint8_t byte = static_cast<uint8_t>(c);
    if (w < 0) {
      w = byte;
      continue;
    }
    if (const uint16_t code = table[static_cast<size_t>(w) * 256 + byte]) {
      w = code;
      continue;
    }
    emit(static_cast<uint32_t>(w));
    table[static_cast<size_t>(w) * 256 + byte] = static_cast<uint16_t>(next++);
    if (next == 4096) {
      emit(256);
      std::fill(table.begin(), table.end(), 0);
      next = 258;
    }
    w = byte;
  }
  if (w >= 0) emit(static_cast<uint32_t>(w));
  emit(257);
  if (held) out.push_back(static_cast<char>(bits << (8 - held)));
  return out;
}

inline std::string RunLength(const std::string& data) {
  std::string out;
  for (size_t i = 0; i < data.size();) {
    size_t run = 1;
    while (i + run < data.size() && run < 128 && data[i + run] == data[i]) ++run;
    if (run >= 3) {
      out.push_back(static_cast<char>(257 - run));
      out.push_back(data[i]);
      i += run;
      continue;
    }
    size_t literal = 0;
    while (i + literal < data.size() && literal < 128 &&
           !(i + literal + 2 < data.size() && data[i + literal] == data[i + literal + 1] &&
             data[i + literal] == data[i + literal + 2]))
      ++literal;
    out.push_back(static_cast<char>(literal - 1));
    out.append(data, i, literal);
    i += literal;
  }
  return out + '\x80';
}

// PNG's row filters over rows of `columns` bytes, each row's filter in turn None, Sub, Up,
// Average, Paeth, then deflated.
inline std::string PngPredicted(const std::string& data, size_t columns) {
  std::string rows, previous(columns, '\0');
  for (size_t at = 0, row = 0; at < data.size(); at += columns, ++row) {
    std::string line = data.substr(at, columns);
    line.resize(columns, '\0');
    const int tag = static_cast<int>(row % 5);
    rows.push_back(static_cast<char>(tag));
    for (size_t i = 0; i < columns; ++i) {
      const int left = i ? static_cast<uint8_t>(line[i - 1]) : 0, up = static_cast<uint8_t>(previous[i]),
                up_left = i ? static_cast<uint8_t>(previous[i - 1]) : 0;
      const int p = left + up - up_left, pa = abs(p - left), pb = abs(p - up), pc = abs(p - up_left);
      const int predicted[] = {0, left, up, (left + up) / 2, pa <= pb && pa <= pc ? left : pb <= pc ? up : up_left};
      rows.push_back(static_cast<char>(static_cast<uint8_t>(line[i]) - predicted[tag]));
    }
    previous = line;
  }
  return Flate(rows);
}

}  // namespace pdf_encode

// The PDF fixtures of containers_test, each holding `content`: "<name>.pdf" (an embedded file)
// and its rewrites by qpdf (`script`, make_pdf_fixtures.sh), and a stream object 4 under each
// filter: ".ahx.pdf", ".a85-flate.pdf", ".lzw.pdf", ".rl.pdf", ".png.pdf". Returns the command
// that failed, or nothing.
inline std::string WritePdfFixtures(const std::string& folder, const std::string& name, const std::string& content,
                                    const std::string& script) {
  namespace encode = pdf_encode;
  auto write = [&](const std::string& file, const std::string& bytes) {
    std::ofstream(folder + "/" + file, std::ios::binary) << bytes;
  };
  write(name + ".pdf", MakePdfWithAttachment(name, content));
  const std::string qpdf = "'" + script + "' '" + folder + "/" + name + ".pdf' '" + folder + "' 2>&1";
  if (std::system(qpdf.c_str()) != 0) return qpdf;
  size_t columns = 16;  // whole rows
  while (content.size() % columns) --columns;
  const struct {
    const char* suffix;
    std::string entries, data;
  } encodings[] = {
      {".ahx.pdf", "/Filter /ASCIIHexDecode", encode::AsciiHex(content)},
      {".a85-flate.pdf", "/Filter [/ASCII85Decode /FlateDecode]", encode::Ascii85(encode::Flate(content))},
      {".lzw.pdf", "/Filter /LZWDecode", encode::Lzw(content)},
      {".rl.pdf", "/Filter /RunLengthDecode", encode::RunLength(content)},
      {".png.pdf", "/Filter /FlateDecode /DecodeParms << /Predictor 15 /Columns " + std::to_string(columns) + " >>",
       encode::PngPredicted(content, columns)},
  };
  for (const auto& encoding : encodings) write(name + encoding.suffix, MakePdfWithStream(encoding.entries, encoding.data));
  return "";
}

}  // namespace qws::test

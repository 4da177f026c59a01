// Mail and encoding formats that no Debian tool writes, built by the tests as their public
// descriptions have them: TNEF streams (winmail.dat), RTF documents with an embedded OLE1
// object, xxencoded files, and BinHex 4.0 files (macutils writes these too; this writer can
// also spoil a CRC).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

namespace qws::test {

namespace mail_writers {
inline void Le(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}
inline void Be(std::string& out, uint64_t value, int bytes) {
  for (int i = bytes; i-- > 0;) out.push_back(static_cast<char>(value >> (8 * i)));
}
// One TNEF attribute: level, id, length, data, and the data's byte sum.
inline void TnefAttribute(std::string& out, int level, uint32_t id, const std::string& data) {
  out.push_back(static_cast<char>(level));
  Le(out, id, 4);
  Le(out, data.size(), 4);
  out += data;
  uint16_t sum = 0;
  for (const char c : data) sum = static_cast<uint16_t>(sum + static_cast<uint8_t>(c));
  Le(out, sum, 2);
}
inline std::string Utf16Le(const std::string& ascii) {
  std::string out;
  for (const char c : ascii) out += std::string{c, '\0'};
  return out + std::string(2, '\0');
}
inline void Padded(std::string& out, const std::string& bytes) {
  out += bytes;
  out.resize((out.size() + 3) & ~size_t{3}, '\0');
}
}  // namespace mail_writers

// A TNEF stream with one attachment: its data, an 8.3 title and, when `long_name` is given, the
// MAPI long file name. `nested`, when given, is another TNEF stream attached as a message.
inline std::string MakeTnef(const std::string& title, const std::string& long_name, const std::string& content,
                            const std::string& nested = {}) {
  using namespace mail_writers;
  std::string out;
  Le(out, 0x223E9F78, 4);
  Le(out, 0x0001, 2);                                              // key
  TnefAttribute(out, 1, 0x00089006, std::string("\0\0\1\0", 4));  // attTnefVersion
  TnefAttribute(out, 1, 0x00018008, "IPM.Note");                   // attMessageClass
  TnefAttribute(out, 2, 0x00069002, std::string("\1\0\xFF\xFF\xFF\xFF\0\0\0\0\0\0\0\0", 14));  // attAttachRenddata
  if (!content.empty()) TnefAttribute(out, 2, 0x0006800F, content);                         // attAttachData
  TnefAttribute(out, 2, 0x00018010, title + std::string(1, '\0'));                          // attAttachTitle
  std::string properties;
  int count = 0;
  // PR_ATTACH_METHOD (long), a named property, then the ones the reader looks for.
  Le(properties, 0x0003, 2), Le(properties, 0x3705, 2), Le(properties, 1, 4), ++count;
  Le(properties, 0x001F, 2), Le(properties, 0x8001, 2);
  properties += std::string(16, '\x11');
  Le(properties, 1, 4), Le(properties, 8, 4), Padded(properties, Utf16Le("abc")), Le(properties, 1, 4);
  Le(properties, 8, 4), Padded(properties, Utf16Le("xyz")), ++count;
  if (!long_name.empty()) {
    const std::string name = Utf16Le(long_name);
    Le(properties, 0x001F, 2), Le(properties, 0x3707, 2), Le(properties, 1, 4), Le(properties, name.size(), 4);
    Padded(properties, name), ++count;
  }
  if (!nested.empty()) {
    Le(properties, 0x000D, 2), Le(properties, 0x3701, 2), Le(properties, 1, 4), Le(properties, 16 + nested.size(), 4);
    Padded(properties, std::string("\x07\x03\x02\0\0\0\0\0\xC0\0\0\0\0\0\0\x46", 16) + nested), ++count;  // IID_IMessage
  }
  std::string attachment;
  Le(attachment, count, 4);
  TnefAttribute(out, 2, 0x00069005, attachment + properties);
  return out;
}

// An RTF document with one embedded object. For `package` an OLE1 "Package" object holding the
// file; otherwise an object of class Word.Document.8 whose native data is `content`. The hex is
// broken by white space and, with `obfuscated`, by control words, a group and a \bin run.
inline std::string MakeRtf(const std::string& name, const std::string& content, bool package, bool obfuscated = false) {
  using namespace mail_writers;
  const std::string class_name = package ? "Package" : "Word.Document.8";
  std::string native;
  if (package) {
    Le(native, 2, 2);
    native += name + std::string(1, '\0') + "C:\\Users\\me\\" + name + std::string(1, '\0');
    Le(native, 0, 2);
    Le(native, 3, 2);
    const std::string temp = "C:\\Users\\me\\AppData\\Local\\Temp\\" + name + std::string(1, '\0');
    Le(native, temp.size(), 4);
    native += temp;
    Le(native, content.size(), 4);
    native += content;
    Le(native, 0, 4);  // the Unicode paths that follow in newer writers: none
  } else {
    native = content;
  }
  std::string object;
  Le(object, 0x00000501, 4);
  Le(object, 2, 4);  // embedded
  Le(object, class_name.size() + 1, 4);
  object += class_name + std::string(1, '\0');
  Le(object, 0, 4);  // topic
  Le(object, 0, 4);  // item
  Le(object, native.size(), 4);
  object += native;
  std::string hex;
  for (size_t i = 0; i < object.size(); ++i) {
    if (obfuscated && i == 40) {
      hex += "{\\*\\datastore 41}\\bin3 ";
      hex += object.substr(i, 3);
      i += 2;
      continue;
    }
    if (i && i % 64 == 0) hex += obfuscated ? "\\par\r\n" : "\r\n";
    hex.push_back("0123456789abcdef"[static_cast<uint8_t>(object[i]) >> 4]);
    hex.push_back("0123456789abcdef"[static_cast<uint8_t>(object[i]) & 15]);
  }
  return "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\pard Text before.\\par\r\n{\\object\\objemb{\\*\\objclass " +
         class_name + "}\\objw1440\\objh720{\\*\\objdata\r\n" + hex + "\r\n}{\\result{\\pict\\wmetafile8 0102}}}\\par}\r\n";
}

// xxencode: uuencode's lines in an alphabet of letters, digits, '+' and '-'.
inline std::string MakeXxencode(const std::string& name, const std::string& content) {
  static const char alphabet[] = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::string out = "begin 644 " + name + "\n";
  for (size_t at = 0; at < content.size(); at += 45) {
    const std::string line = content.substr(at, 45);
    out.push_back(alphabet[line.size()]);
    for (size_t i = 0; i < line.size(); i += 3) {
      uint32_t bits = 0;
      for (size_t k = 0; k < 3; ++k) bits = bits << 8 | (i + k < line.size() ? static_cast<uint8_t>(line[i + k]) : 0);
      for (int shift = 18; shift >= 0; shift -= 6) out.push_back(alphabet[bits >> shift & 63]);
    }
    out.push_back('\n');
  }
  return out + "+\nend\n";
}

// BinHex 4.0 of a data fork and a resource fork (none when empty); `bad_crc` spoils the data
// fork's CRC.
inline std::string MakeBinHex(const std::string& name, const std::string& content, bool bad_crc = false,
                              const std::string& resources = {}) {
  using namespace mail_writers;
  const auto crc = [](const std::string& bytes) {
    uint16_t value = 0;
    for (const char c : bytes) {
      value ^= static_cast<uint16_t>(static_cast<uint8_t>(c) << 8);
      for (int bit = 0; bit < 8; ++bit) value = static_cast<uint16_t>(value & 0x8000 ? value << 1 ^ 0x1021 : value << 1);
    }
    return value;
  };
  std::string header(1, static_cast<char>(name.size()));
  header += name + std::string(1, '\0') + "TEXTttxt" + std::string(2, '\0');
  Be(header, content.size(), 4);
  Be(header, resources.size(), 4);
  std::string plain = header;
  Be(plain, crc(header), 2);
  plain += content;
  Be(plain, static_cast<uint16_t>(crc(content) ^ (bad_crc ? 0x5A5A : 0)), 2);
  plain += resources;
  Be(plain, crc(resources), 2);
  std::string runs;  // 0x90 marks a run: a literal one is written 0x90 0x00
  for (const char c : plain) runs += c == '\x90' ? std::string("\x90\0", 2) : std::string(1, c);
  static const char alphabet[] = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
  std::string text = "(This file must be converted with BinHex 4.0)\r\n\r\n:";
  size_t column = 1;
  for (size_t i = 0; i < runs.size(); i += 3) {
    uint32_t bits = 0;
    const size_t have = std::min<size_t>(3, runs.size() - i);
    for (size_t k = 0; k < 3; ++k) bits = bits << 8 | (k < have ? static_cast<uint8_t>(runs[i + k]) : 0);
    for (size_t k = 0; k <= have; ++k) {
      text.push_back(alphabet[bits >> (18 - 6 * k) & 63]);
      if (++column == 64) text += "\r\n", column = 0;
    }
  }
  return text + ":\r\n";
}

}  // namespace qws::test

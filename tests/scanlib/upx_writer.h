// UPX-packed executables written by the tests, as no packer is in Debian's archive now: an
// encoder of the NRV2B, NRV2D and NRV2E streams (greedy matching, every code form: literals,
// near and far offsets, the repeated offset, short and long lengths) and LZMA through liblzma,
// put into UPX's layout: for a PE, sections UPX0 (no data) and UPX1 (the packed image) with the
// "UPX!" pack header in the 32 bytes before UPX1's data; for an ELF, l_info and p_info after the
// program headers, then b_info blocks and an end block.
#pragma once

#include <lzma.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qws::test {

enum class UpxMethod : uint8_t { kNrv2b = 2, kNrv2d = 5, kNrv2e = 8, kLzma = 14 };  // the LE32 forms

class NrvEncoder {
 public:
  NrvEncoder(UpxMethod method, size_t word_bytes) : method_(method), word_(word_bytes) {}

  std::string Encode(std::string_view in) {
    out_.clear();
    count_ = 0;
    std::vector<int64_t> head(1 << 16, -1), chain(in.size(), -1);
    const auto hash = [&](size_t i) {
      return (static_cast<uint8_t>(in[i]) * 506832829u ^ static_cast<uint8_t>(in[i + 1]) << 8 ^ static_cast<uint8_t>(in[i + 2])) & 0xFFFF;
    };
    uint64_t last = 1;
    for (size_t i = 0; i < in.size();) {
      size_t best = 0;
      uint64_t best_offset = 0;
      const auto length_at = [&](uint64_t offset) {
        size_t n = 0;
        while (i + n < in.size() && n < 2048 && in[i + n] == in[i + n - offset]) ++n;
        return n;
      };
      if (last <= i) {
        best = length_at(last);
        best_offset = last;
      }
      if (i + 2 < in.size()) {
        int tries = 64;
        for (int64_t j = head[hash(i)]; j >= 0 && tries-- > 0; j = chain[j]) {
          const uint64_t offset = i - static_cast<uint64_t>(j);
          const size_t n = length_at(offset);
          if (n > best + 1) best = n, best_offset = offset;  // the repeated offset wins ties
        }
      }
      const uint64_t far = method_ == UpxMethod::kNrv2b ? 0xD00 : 0x500;
      if (best >= 3 || (best == 2 && best_offset <= far)) {
        Match(best_offset, best, best_offset == last, far);
        last = best_offset;
      } else {
        best = 1;
        Bit(1);
        out_.push_back(in[i]);
      }
      for (size_t k = 0; k < best; ++k, ++i)
        if (i + 2 < in.size()) {
          chain[i] = head[hash(i)];
          head[hash(i)] = static_cast<int64_t>(i);
        }
    }
    // The end mark: an offset whose high part codes 0x1000002 and whose low byte is 0xFF.
    Bit(0);
    OffsetGamma(0x1000002);
    out_.push_back('\xFF');
    return out_;
  }

 private:
  void Bit(uint32_t bit) {
    if (count_ == 0) {
      word_at_ = out_.size();
      out_.append(word_, '\0');
      count_ = static_cast<uint32_t>(word_ * 8);
    }
    --count_;
    if (bit) out_[word_at_ + count_ / 8] |= static_cast<char>(1 << (count_ % 8));
  }
  // value * 2 + bit steps while a 0 follows each bit: the bits below the top one, each followed
  // by 1 at the last and 0 before.
  void Gamma(uint64_t value) {
    int top = 63;
    while (!(value >> top & 1)) --top;
    for (int b = top - 1; b >= 0; --b) {
      Bit(value >> b & 1);
      Bit(b == 0);
    }
  }
  // NRV2D/2E's offset code: a data bit and a stop bit, and after each 0 stop bit, the value so far
  // minus one, doubled, plus a further data bit.
  void Gamma2d(uint64_t value) {
    std::vector<uint32_t> bits;
    Build2d(value, bits);
    for (uint32_t b : bits) Bit(b);
  }
  static void Build2d(uint64_t value, std::vector<uint32_t>& bits) {
    if (value < 4) {
      bits.push_back(static_cast<uint32_t>(value - 2));
      bits.push_back(1);
      return;
    }
    const uint64_t half = value >> 1;
    Build2d((half >> 1) + 1, bits);
    bits.back() = 0;
    bits.push_back(half & 1);
    bits.push_back(value & 1);
    bits.push_back(1);
  }
  void OffsetGamma(uint64_t value) { method_ == UpxMethod::kNrv2b ? Gamma(value) : Gamma2d(value); }

  void Match(uint64_t offset, size_t length, bool repeated, uint64_t far) {
    Bit(0);
    const uint64_t code = length - 1 - (offset > far);  // what the length bits carry
    if (method_ == UpxMethod::kNrv2b) {
      if (repeated) {
        Gamma(2);
      } else {
        Gamma(((offset - 1) >> 8) + 3);
        out_.push_back(static_cast<char>((offset - 1) & 0xFF));
      }
      if (code <= 3) {
        Bit(static_cast<uint32_t>(code >> 1));
        Bit(code & 1);
      } else {
        Bit(0);
        Bit(0);
        Gamma(code - 2);
      }
      return;
    }
    // NRV2D/2E: the offset's lowest stored bit carries the length's first bit.
    uint32_t first;
    if (method_ == UpxMethod::kNrv2d) first = code <= 3 ? static_cast<uint32_t>(code >> 1) : 0;
    else first = code <= 2 ? 1 : 0;
    if (repeated) {
      Gamma2d(2);
      Bit(first);
    } else {
      const uint64_t stored = (offset - 1) << 1 | (1 - first);
      Gamma2d((stored >> 8) + 3);
      out_.push_back(static_cast<char>(stored & 0xFF));
    }
    if (method_ == UpxMethod::kNrv2d) {
      if (code <= 3) {
        Bit(code & 1);
      } else {
        Bit(0);
        Gamma(code - 2);
      }
    } else if (code <= 2) {
      Bit(static_cast<uint32_t>(code - 1));
    } else if (code <= 4) {
      Bit(1);
      Bit(static_cast<uint32_t>(code - 3));
    } else {
      Bit(0);
      Gamma(code - 3);
    }
  }

  UpxMethod method_;
  size_t word_;
  std::string out_;
  size_t word_at_ = 0;
  uint32_t count_ = 0;
};

// UPX's LZMA form: (lc + lp) << 3 | pb, lp << 4 | lc, then raw LZMA.
inline std::string UpxLzma(std::string_view in) {
  lzma_options_lzma options{};
  lzma_lzma_preset(&options, 6);
  options.lc = 3, options.lp = 0, options.pb = 2;
  lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  std::string out(in.size() + in.size() / 2 + 4096, '\0');
  size_t written = 0;
  lzma_raw_buffer_encode(filters, nullptr, reinterpret_cast<const uint8_t*>(in.data()), in.size(),
                         reinterpret_cast<uint8_t*>(out.data()), &written, out.size());
  out.resize(written);
  return std::string("\x1A\x03", 2) + out;
}

inline std::string UpxPack(UpxMethod method, std::string_view in) {
  if (method == UpxMethod::kLzma) return UpxLzma(in);
  return NrvEncoder(method, 4).Encode(in);
}

namespace upx_detail {
inline void Put(std::string& s, size_t at, uint64_t value, size_t width) {
  if (s.size() < at + width) s.resize(at + width, '\0');
  for (size_t i = 0; i < width; ++i) s[at + i] = static_cast<char>(value >> (8 * i));
}
inline uint64_t Get(std::string_view s, size_t at, size_t width) {
  uint64_t value = 0;
  for (size_t i = 0; i < width && at + i < s.size(); ++i) value |= uint64_t{static_cast<uint8_t>(s[at + i])} << (8 * i);
  return value;
}
}  // namespace upx_detail

// The image a PE maps, from its first section's address to its last's end: what UPX packs.
inline std::string PeImageOf(std::string_view exe) {
  using upx_detail::Get;
  const size_t pe = Get(exe, 0x3C, 4);
  const size_t count = Get(exe, pe + 6, 2), optional = Get(exe, pe + 20, 2);
  const size_t table = pe + 24 + optional;
  uint64_t first = UINT64_MAX, end = 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t at = table + 40 * i;
    first = std::min<uint64_t>(first, Get(exe, at + 12, 4));
    end = std::max<uint64_t>(end, Get(exe, at + 12, 4) + std::max(Get(exe, at + 8, 4), Get(exe, at + 16, 4)));
  }
  std::string image(end - first, '\0');
  for (size_t i = 0; i < count; ++i) {
    const size_t at = table + 40 * i;
    const uint64_t address = Get(exe, at + 12, 4), raw = Get(exe, at + 20, 4), size = Get(exe, at + 16, 4);
    if (size && raw < exe.size()) {
      const std::string_view data = exe.substr(raw, size);
      image.replace(address - first, data.size(), data);
    }
  }
  return image;
}

// Where UpxPe puts the pack header, and its unpacked and packed sizes.
inline constexpr size_t kUpxPackHeaderAt = 0x400 - 32;
inline constexpr size_t kUpxUnpackedSizeAt = kUpxPackHeaderAt + 16, kUpxPackedSizeAt = kUpxPackHeaderAt + 20;
inline constexpr size_t kUpxPackedDataAt = 0x400;

// A PE in UPX's layout holding `exe`'s image packed.
inline std::string UpxPe(std::string_view exe, UpxMethod method) {
  using upx_detail::Get;
  using upx_detail::Put;
  const std::string image = PeImageOf(exe);
  const std::string packed = UpxPack(method, image);
  const size_t old_pe = Get(exe, 0x3C, 4);
  const bool plus = Get(exe, old_pe + 24, 2) == 0x20B;
  const size_t optional_size = plus ? 0xF0 : 0xE0;
  const size_t headers = 0x400, pe = 0x80;
  const uint64_t raw_size = (packed.size() + 0x1FF) / 0x200 * 0x200;
  const uint64_t upx0 = 0x1000, upx1 = upx0 + (image.size() + 0xFFF) / 0x1000 * 0x1000;
  std::string out(headers, '\0');
  out[0] = 'M', out[1] = 'Z';
  Put(out, 0x3C, pe, 4);
  out.replace(pe, 4, std::string("PE\0\0", 4));
  Put(out, pe + 4, Get(exe, old_pe + 4, 2), 2);  // the machine
  Put(out, pe + 6, 2, 2);
  Put(out, pe + 20, optional_size, 2);
  Put(out, pe + 22, Get(exe, old_pe + 22, 2), 2);
  const size_t o = pe + 24;
  Put(out, o, plus ? 0x20B : 0x10B, 2);
  Put(out, o + 16, upx1 + 0x10, 4);  // the entry point: the unpacking stub's place in UPX1
  if (plus) Put(out, o + 24, Get(exe, old_pe + 24 + 24, 8), 8);
  else Put(out, o + 28, Get(exe, old_pe + 24 + 28, 4), 4);
  Put(out, o + 32, 0x1000, 4);
  Put(out, o + 36, 0x200, 4);
  Put(out, o + 56, upx1 + (raw_size + 0xFFF) / 0x1000 * 0x1000, 4);
  Put(out, o + 60, headers, 4);
  Put(out, o + (plus ? 108 : 92), 16, 4);
  const size_t table = o + optional_size;
  const struct { const char* name; uint64_t address, virtual_size, raw, size; } sections[] = {
      {"UPX0", upx0, upx1 - upx0, headers, 0}, {"UPX1", upx1, raw_size, headers, raw_size}};
  for (size_t i = 0; i < 2; ++i) {
    const size_t at = table + 40 * i;
    out.replace(at, 4, sections[i].name);
    Put(out, at + 8, sections[i].virtual_size, 4);
    Put(out, at + 12, sections[i].address, 4);
    Put(out, at + 16, sections[i].size, 4);
    Put(out, at + 20, sections[i].raw, 4);
    Put(out, at + 36, 0xE0000080, 4);
  }
  // The version text, then the pack header: magic, version, format, method, level, two
  // checksums, unpacked and packed sizes, the original file's size, filter, filter's byte, MRU
  // entries, header checksum.
  const size_t h = headers - 32;
  out.replace(h - 5, 5, std::string("4.02\0", 5));
  out.replace(h, 4, "UPX!");
  Put(out, h + 4, 13, 1);
  Put(out, h + 5, plus ? 36 : 9, 1);
  Put(out, h + 6, static_cast<uint8_t>(method), 1);
  Put(out, h + 7, 8, 1);
  Put(out, h + 16, image.size(), 4);
  Put(out, h + 20, packed.size(), 4);
  Put(out, h + 24, exe.size(), 4);
  out += packed;
  out.resize(headers + raw_size, '\0');
  return out;
}

// An ELF64 in UPX's layout: its header, one loaded segment, l_info, p_info, the file packed as
// one b_info block, and the end block.
inline std::string UpxElf(std::string_view elf, UpxMethod method) {
  using upx_detail::Put;
  const std::string packed = UpxPack(method, elf);
  std::string out(std::string(elf.substr(0, 16)));
  out.resize(64, '\0');
  Put(out, 16, 2, 2);                       // ET_EXEC
  Put(out, 18, upx_detail::Get(elf, 18, 2), 2);
  Put(out, 20, 1, 4);
  Put(out, 24, 0x400000 + 64 + 56, 8);      // the entry: right after the program header
  Put(out, 32, 64, 8);                      // e_phoff
  Put(out, 52, 64, 2);
  Put(out, 54, 56, 2);
  Put(out, 56, 1, 2);
  out.resize(64 + 56, '\0');
  const size_t ph = 64;
  Put(out, ph, 1, 4);
  Put(out, ph + 4, 5, 4);
  Put(out, ph + 16, 0x400000, 8);
  Put(out, ph + 24, 0x400000, 8);
  // l_info: checksum, magic, loader size, version, format; p_info: program id, file size, block size.
  std::string info(24, '\0');
  info.replace(4, 4, "UPX!");
  Put(info, 8, 0, 2);
  Put(info, 10, 13, 1);
  Put(info, 11, 22, 1);
  Put(info, 16, elf.size(), 4);
  Put(info, 20, elf.size(), 4);
  out += info;
  std::string block(12, '\0');
  Put(block, 0, elf.size(), 4);
  Put(block, 4, packed.size(), 4);
  Put(block, 8, static_cast<uint8_t>(method), 1);
  out += block + packed;
  out += std::string(12, '\0');  // the end block: nothing unpacked
  Put(out, ph + 32, out.size(), 8);
  Put(out, ph + 40, out.size(), 8);
  return out;
}

}  // namespace qws::test

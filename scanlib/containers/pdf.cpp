// PDF documents: every stream a member, decoded through its filters ("obj 12 0"), the strings of
// the objects inside object streams ("obj 12 0 » obj 5 0"), embedded files under their own name.
// The file is scanned for its objects rather than read through its cross-reference table, so that
// a damaged or missing table, or incremental updates, hide nothing.
#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

#include "base/u16.h"
#include "scanlib/containers/container.h"
#include "scanlib/containers/pdf_crypt.h"
#include "scanlib/containers/pdf_filters.h"
#include "scanlib/containers/pdf_syntax.h"

namespace qws::scan {
namespace {

constexpr size_t kBlock = 1u << 20;
constexpr size_t kLookBack = 64;        // room for "1234567 65535 " before an "obj" at a block's start
constexpr size_t kMaxKeptParts = 1u << 21;  // of stream dictionaries, some 100 bytes each
constexpr size_t kMaxObjectStream = 16u << 20;  // a decoded object stream held to read its objects
constexpr uint64_t kNamingBudget = 64u << 20;   // object streams decoded before the walk, all together
constexpr size_t kMinStrings = 32;       // an object's strings shorter than this are no member
constexpr uint64_t kParseBudgetPerByte = 16;  // object text parsed, for each byte of the file
constexpr size_t kMaxKept = 32;               // items of a stream dictionary's entry kept for decoding

struct StreamObject {
  uint32_t number = 0, generation = 0;
  PdfObject dictionary;
  uint64_t data = 0, length = 0;
  bool unterminated = false;  // no "endstream": read to the end of the file
};

std::u16string TextOf(const std::string& bytes) {
  if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') {
    std::u16string text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      text.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) << 8 | static_cast<uint8_t>(bytes[i + 1])));
    return text;
  }
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return Utf8ToU16(bytes.substr(3));
  return {bytes.begin(), bytes.end()};
}

// What decoding and naming a stream need of its dictionary, and no more, since every stream's is
// kept until the walk: its type, counts, and the filters with their known parameters.
PdfObject Decoding(const PdfObject& dictionary, size_t& parts) {
  auto entry = [&](PdfObject& into, const char* key, const PdfObject& value) {
    PdfObject name;
    name.kind = PdfObject::Kind::kName;
    name.text = key;
    into.items.push_back(std::move(name));
    into.items.push_back(value);
    into.items.back().items.clear();
    parts += 2;
  };
  auto parameters = [&](const PdfObject& from) {
    PdfObject kept;
    kept.kind = from.kind == PdfObject::Kind::kDictionary ? from.kind : PdfObject::Kind::kNull;
    for (const char* key : {"Predictor", "Colors", "BitsPerComponent", "Columns", "EarlyChange", "Name"})
      if (const PdfObject* value = from.Get(key)) entry(kept, key, *value);
    return kept;
  };
  PdfObject kept;
  kept.kind = PdfObject::Kind::kDictionary;
  for (const char* key : {"Type", "Length", "N", "First", "Filter", "DecodeParms"}) {
    const PdfObject* value = dictionary.Get(key);
    if (!value) continue;
    entry(kept, key, *value);
    if (value->kind != PdfObject::Kind::kArray && std::string_view(key) == "DecodeParms") kept.items.back() = parameters(*value);
    for (size_t i = 0; value->kind == PdfObject::Kind::kArray && i < std::min(value->items.size(), kMaxKept); ++i) {
      kept.items.back().items.push_back(key[0] == 'D' ? parameters(value->items[i]) : value->items[i]);
      kept.items.back().items.back().items.resize(key[0] == 'D' ? kept.items.back().items.back().items.size() : 0);
      parts += 1 + kept.items.back().items.back().items.size();
    }
  }
  return kept;
}

// File specifications name the embedded file streams they point to.
void CollectNames(const PdfObject& object, std::map<uint32_t, std::u16string>& names) {
  if (object.kind == PdfObject::Kind::kDictionary) {
    const PdfObject* files = object.Get("EF");
    const PdfObject* name = object.Get("UF");
    if (!name || name->kind != PdfObject::Kind::kString) name = object.Get("F");
    if (files && name && name->kind == PdfObject::Kind::kString && !name->text.empty()) {
      for (const char* key : {"UF", "F"}) {
        const PdfObject* target = files->Get(key);
        if (target && target->kind == PdfObject::Kind::kReference) names[target->reference] = TextOf(name->text);
      }
    }
  }
  for (const PdfObject& item : object.items) CollectNames(item, names);
}

void CollectStrings(const PdfObject& object, std::string& out) {
  if (object.kind == PdfObject::Kind::kString && out.size() < kMaxObjectStream) out.append(object.text).push_back('\n');
  for (const PdfObject& item : object.items) CollectStrings(item, out);
}

// The objects of a decoded object stream, each with its number.
template <typename Visit>
void ForEachObject(const StreamObject& stream, std::string_view text, Visit&& visit) {
  const int64_t count = stream.dictionary.Get("N") ? stream.dictionary.Get("N")->Integer() : -1;
  const int64_t first = stream.dictionary.Get("First") ? stream.dictionary.Get("First")->Integer() : -1;
  if (count < 0 || first < 0 || static_cast<uint64_t>(first) > text.size()) return;
  PdfParser header(text.substr(0, static_cast<size_t>(first)), 0);
  uint64_t parsed = 0;  // objects may overlap: their text is read a few times the stream's size at most
  for (int64_t i = 0; i < count && parsed <= kParseBudgetPerByte * text.size(); ++i) {
    PdfObject number, offset;
    if (!header.Parse(number) || !header.Parse(offset) || number.Integer() < 0 || offset.Integer() < 0 ||
        static_cast<uint64_t>(offset.Integer()) > text.size() - static_cast<uint64_t>(first))
      return;
    PdfParser parser(text, static_cast<size_t>(first + offset.Integer()));
    PdfObject object;
    const bool parsed_whole = parser.Parse(object);
    parsed += parser.position() - static_cast<size_t>(first + offset.Integer()) + 1;
    if (parsed_whole) visit(static_cast<uint32_t>(std::min<int64_t>(number.Integer(), UINT32_MAX)), object);
  }
}

// One pass over the file that finds its objects, its stream objects' data and its trailers.
class ObjectScan {
 public:
  explicit ObjectScan(ByteSource& source) : source_(source), size_(source.size()) {}

  bool encrypted = false;
  bool too_many = false;
  bool too_broken = false;
  std::vector<StreamObject> streams;
  std::map<uint32_t, std::u16string> names;
  PdfObject encryption;  // the standard security handler's dictionary, when there is one

  void Run() {
    uint64_t from = 0;
    uint64_t retried = UINT64_MAX;  // the object whose block was moved to hold it whole
    Load(0);
    while (from < size_ && !too_many) {
      const uint64_t block_end = block_start_ + block_.size();
      // Past the block (a stream skipped, its end reached): the next begins a little before.
      // Load ends either beyond `from` or at the end of the file, which a failed read moves.
      if (from < block_start_ || (from + 16 > block_end && block_end < size_)) {
        Load(from > kLookBack ? from - kLookBack : 0);
        continue;
      }
      const size_t object = Next(objects_, "obj", from), trailer = Next(trailers_, "trailer", from);
      if (object == std::string_view::npos && trailer == std::string_view::npos) {
        if (block_end == size_) break;
        from = block_end - 8;
        continue;
      }
      const size_t at = from - block_start_ + std::min(object, trailer);
      const bool is_trailer = trailer < object;
      const size_t after = at + (is_trailer ? 7 : 3);
      PdfParser parser(block_, after);
      PdfObject dictionary;
      uint32_t number = 0, generation = 0;
      if (!is_trailer && !Header(at, number, generation)) {
        from = block_start_ + after;
        continue;
      }
      const bool parsed = parser.Parse(dictionary);
      // Unclosed objects, each read up to the block's end, would cost the square of the size.
      parsed_ += parser.position() - after;
      if (parsed_ > kParseBudgetPerByte * size_ + kBlock) {
        too_broken = true;
        break;
      }
      // An object cut by the block's end: the block moves to begin just before it, once.
      const bool cut = parser.ran_out() || (parsed && parser.position() + 16 > block_.size());
      if (cut && block_end < size_ && retried != block_start_ + at) {
        retried = block_start_ + at;
        from = retried;
        Load(retried > kLookBack ? retried - kLookBack : 0);
        continue;
      }
      if (!parsed) {
        from = block_start_ + after;
        continue;
      }
      if (is_trailer) {
        const PdfObject* encrypt = dictionary.Get("Encrypt");
        encrypted = encrypted || encrypt != nullptr;
        if (encrypt && encrypt->kind == PdfObject::Kind::kDictionary && !encryption.Get("U")) encryption = *encrypt;
        from = block_start_ + parser.position();
        continue;
      }
      CollectNames(dictionary, names);
      if (dictionary.Get("Filter") && dictionary.Get("Filter")->IsName("Standard") && dictionary.Get("U") &&
          !encryption.Get("U"))
        encryption = dictionary;
      from = block_start_ + parser.position();
      if (dictionary.kind == PdfObject::Kind::kDictionary && parser.PeekToken() == "stream") {
        parser.Skip(6);
        size_t data = parser.position();
        if (data < block_.size() && block_[data] == '\r') ++data;
        if (data < block_.size() && block_[data] == '\n') ++data;
        if (dictionary.Get("Type") && dictionary.Get("Type")->IsName("XRef") && dictionary.Get("Encrypt"))
          encrypted = true;
        StreamObject stream{number, generation, Decoding(dictionary, kept_), block_start_ + data, 0, false};
        if (kept_ > kMaxKeptParts) {
          too_many = true;
          break;
        }
        from = Extent(stream);
        streams.push_back(std::move(stream));
      }
    }
  }

 private:
  void Load(uint64_t at) {
    block_start_ = at;
    block_.resize(static_cast<size_t>(std::min<uint64_t>(kBlock, size_ - at)));
    const size_t wanted = block_.size();
    block_.resize(source_.Read(at, block_.data(), wanted));
    if (block_.size() < wanted) size_ = at + block_.size();  // a failed read ends the file there
  }

  // "12 0 obj": the numbers before the keyword at `at` of the block.
  bool Header(size_t at, uint32_t& number, uint32_t& generation) const {
    if (at + 3 < block_.size() && !IsPdfSpace(block_[at + 3]) && !IsPdfDelimiter(block_[at + 3])) return false;
    size_t i = at;
    uint64_t values[2] = {0, 0};
    for (uint64_t& value : values) {
      const size_t end = i;
      while (i > 0 && IsPdfSpace(block_[i - 1])) --i;
      if (i == end) return false;
      const size_t digits_end = i;
      while (i > 0 && block_[i - 1] >= '0' && block_[i - 1] <= '9' && digits_end - i < 10) --i;
      if (i == digits_end) return false;
      value = std::stoull(block_.substr(i, digits_end - i));
    }
    if (i > 0 && !IsPdfSpace(block_[i - 1]) && !IsPdfDelimiter(block_[i - 1])) return false;
    if (values[0] > UINT32_MAX || values[1] > 65535) return false;
    generation = static_cast<uint32_t>(values[0]);
    number = static_cast<uint32_t>(values[1]);
    return true;
  }

  // Where a stream's data ends: by its /Length when that is direct and followed by
  // "endstream", else by the marker itself. Returns where the scan goes on.
  uint64_t Extent(StreamObject& stream) {
    const PdfObject* length = stream.dictionary.Get("Length");
    const int64_t stated = length ? length->Integer() : -1;
    if (stated >= 0 && static_cast<uint64_t>(stated) <= size_ - stream.data) {
      char tail[32] = {};
      const size_t got = source_.Read(stream.data + static_cast<uint64_t>(stated), tail, sizeof tail);
      std::string_view rest(tail, got);
      while (!rest.empty() && IsPdfSpace(rest.front())) rest.remove_prefix(1);
      if (rest.substr(0, 9) == "endstream") {
        stream.length = static_cast<uint64_t>(stated);
        return stream.data + stream.length;
      }
    }
    const uint64_t marker = Find(stream.data, "endstream");
    if (marker == UINT64_MAX) {
      stream.length = size_ - stream.data;
      stream.unterminated = true;
      return size_;
    }
    uint64_t end = marker;  // less the end of line before the marker
    char eol[2];
    const size_t before = static_cast<size_t>(std::min<uint64_t>(2, end - stream.data));
    if (before && ReadExact(source_, end - before, eol, before)) {
      if (eol[before - 1] == '\n') {
        --end;
        if (before == 2 && eol[0] == '\r') --end;
      } else if (eol[before - 1] == '\r') {
        --end;
      }
    }
    stream.length = end - stream.data;
    return marker + 9;
  }

  // The next `needle` at or after `from`, read block by block; UINT64_MAX when there is none.
  uint64_t Find(uint64_t from, std::string_view needle) {
    std::string buffer;
    for (uint64_t at = from; at < size_;) {
      buffer.resize(static_cast<size_t>(std::min<uint64_t>(kBlock, size_ - at)));
      buffer.resize(source_.Read(at, buffer.data(), buffer.size()));
      if (buffer.size() < needle.size()) return UINT64_MAX;
      const size_t found = buffer.find(needle);
      if (found != std::string::npos) return at + found;
      if (at + buffer.size() >= size_) return UINT64_MAX;
      at += buffer.size() - needle.size() + 1;
    }
    return UINT64_MAX;
  }

  // The next `needle` at or after `from` in the block, relative to `from`; remembered, so that a
  // keyword that the block lacks is looked for once.
  struct Search {
    uint64_t block = UINT64_MAX;
    size_t block_size = 0;
    uint64_t at = UINT64_MAX;  // absolute; UINT64_MAX: none in the block
  };
  size_t Next(Search& search, std::string_view needle, uint64_t from) {
    if (search.block != block_start_ || search.block_size != block_.size() || (search.at != UINT64_MAX && search.at < from)) {
      const size_t found = std::string_view(block_).find(needle, from - block_start_);
      search = {block_start_, block_.size(), found == std::string_view::npos ? UINT64_MAX : block_start_ + found};
    }
    return search.at == UINT64_MAX ? std::string_view::npos : static_cast<size_t>(search.at - from);
  }

  ByteSource& source_;
  uint64_t size_;
  std::string block_;
  uint64_t block_start_ = 0;
  Search objects_, trailers_;
  uint64_t parsed_ = 0;
  size_t kept_ = 0;  // parts of the stream dictionaries kept
};

// A stream's data, decrypted with `key` when there is one, through its filters to the sink.
MemberStatus Decode(ByteSource& source, const StreamObject& stream, const BlockSink& sink, std::string& detail,
                    const std::string* key = nullptr) {
  PdfDecodeState state;
  PdfFilterChain chain(stream.dictionary, sink, state);
  const BlockSink to_chain = [&](const char* data, size_t length) { return chain.Push(data, length); };
  std::optional<PdfStreamDecryptor> decryptor;
  if (key) decryptor.emplace(*key, to_chain);
  std::string block(static_cast<size_t>(std::min<uint64_t>(kBlock / 4, stream.length)), '\0');
  bool going = true;
  for (uint64_t done = 0; going && done < stream.length;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(block.size(), stream.length - done));
    if (!ReadExact(source, stream.data + done, block.data(), want)) {
      detail = "the stream's data is cut short";
      return MemberStatus::kDamaged;
    }
    done += want;
    going = decryptor ? decryptor->Push(block.data(), want) : chain.Push(block.data(), want);
  }
  if (going && decryptor) going = decryptor->Finish();
  if (decryptor && decryptor->damaged()) {
    detail = "the stream cannot be decrypted";
    return MemberStatus::kDamaged;
  }
  if (going) chain.Finish();
  detail = state.detail;
  if (state.status == MemberStatus::kOk && stream.unterminated) {
    detail = "the stream has no end";
    return MemberStatus::kDamaged;
  }
  return state.status;
}

// Streams that an encrypted document leaves as they are: its cross-reference streams, all of
// them under the identity crypt filter, its metadata when it says so.
bool IsLeftPlain(const PdfObject& encryption, const StreamObject& stream) {
  const PdfObject* type = stream.dictionary.Get("Type");
  const PdfObject* filter = encryption.Get("StmF");
  const PdfObject* metadata = encryption.Get("EncryptMetadata");
  return (type && type->IsName("XRef")) || (filter && filter->IsName("Identity")) ||
         (type && type->IsName("Metadata") && metadata && metadata->kind == PdfObject::Kind::kBool && !metadata->number);
}

bool IsObjectStream(const StreamObject& stream) {
  const PdfObject* type = stream.dictionary.Get("Type");
  return type && type->IsName("ObjStm");
}

class PdfReader final : public ContainerReader {
 public:
  std::string_view name() const override { return "PDF"; }

  bool Recognises(std::string_view head) const override {
    const std::string_view start = head.substr(0, 1024);
    return start.find("%PDF-") != std::string_view::npos;
  }

  WalkResult Walk(ByteSource& source, std::u16string_view, MemberVisitor& visitor) const override {
    ObjectScan scan(source);
    scan.Run();
    const std::optional<std::string> key = scan.encrypted ? EmptyPasswordKey(scan.encryption) : std::nullopt;
    // Embedded files are named by file specifications that may lie in object streams.
    uint64_t budget = kNamingBudget;
    for (const StreamObject& stream : scan.streams) {
      if ((scan.encrypted && !key) || !IsObjectStream(stream) || budget == 0) continue;
      std::string text, detail;
      Decode(source, stream, [&](const char* data, size_t length) {
        const size_t take = static_cast<size_t>(std::min<uint64_t>({length, budget, kMaxObjectStream - text.size()}));
        text.append(data, take);
        budget -= take;
        return take == length;
      }, detail, key ? &*key : nullptr);
      ForEachObject(stream, text, [&](uint32_t, const PdfObject& object) { CollectNames(object, scan.names); });
    }

    for (const StreamObject& stream : scan.streams) {
      const std::u16string name = u"obj " + Utf8ToU16(std::to_string(stream.number) + " " + std::to_string(stream.generation));
      // An encrypted document's names are encrypted too.
      const auto named = scan.encrypted ? scan.names.end() : scan.names.find(stream.number);
      Member member{named != scan.names.end() ? named->second : name, std::nullopt, {}};
      const bool plain = !scan.encrypted || IsLeftPlain(scan.encryption, stream);
      const std::string* stream_key = plain || !key ? nullptr : &*key;
      const bool encrypted = !plain && !key;
      std::string kept;
      const bool keep = !encrypted && IsObjectStream(stream);
      const bool more = visitor.Visit(member, [&](const BlockSink& sink) {
        if (encrypted) return MemberStatus::kEncrypted;
        return Decode(source, stream, [&](const char* data, size_t length) {
          if (keep) kept.append(data, std::min(length, kMaxObjectStream - kept.size()));
          return sink(data, length);
        }, member.detail, stream_key);
      });
      if (!more) return {WalkEnd::kStopped, {}};
      // The strings of an object stream's objects, whose escapes and hex digits hide their text.
      bool stopped = false;
      ForEachObject(stream, kept, [&](uint32_t number, const PdfObject& object) {
        std::string strings;
        CollectStrings(object, strings);
        if (stopped || strings.size() < kMinStrings) return;
        const Member inner{name + u" \u00BB obj " + Utf8ToU16(std::to_string(number) + " 0"), strings.size(), {}};
        stopped = !visitor.Visit(inner, [&](const BlockSink& sink) {
          return sink(strings.data(), strings.size()) ? MemberStatus::kOk : MemberStatus::kStopped;
        });
      });
      if (stopped) return {WalkEnd::kStopped, {}};
    }
    if (scan.too_broken) return {WalkEnd::kDamaged, "the document's objects are too broken to read"};
    if (scan.too_many)
      return {WalkEnd::kUnsupported, "the document has more streams than the reader keeps track of"};
    return {};
  }
};

}  // namespace

const ContainerReader& PdfContainer() {
  static const PdfReader reader;
  return reader;
}

}  // namespace qws::scan

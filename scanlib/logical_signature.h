// Logical signatures (.ldb): "Name;TargetDescriptionBlock;LogicalExpression;Subsig0;Subsig1;...".
// The subsignatures are body patterns that the body matcher counts during the object's one
// pass; the expression over their counts decides at the end. This header holds what is not a
// pattern: the target description's conditions and the expression.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scanlib/target_type.h"

namespace qws::scan {

struct SignatureSet;

inline constexpr size_t kMaxSubsignatures = 64;
// The functionality level of the signature formats this engine reads; a signature whose
// "Engine:min-max" leaves it out is not loaded.
inline constexpr uint64_t kEngineLevel = 150;

struct ValueRange {
  uint64_t min = 0;
  uint64_t max = std::numeric_limits<uint64_t>::max();
  bool Holds(uint64_t value) const { return value >= min && value <= max; }
};

// A logical expression in postfix order: subsignature indices, "&", "|" and the count
// comparisons "=X", ">X", "<X" with an optional ",Y" (at least Y distinct subsignatures).
class LogicalExpression {
 public:
  enum class Op : uint8_t { kSubsignature, kAnd, kOr, kEqual, kMore, kLess };
  struct Node {
    Op op = Op::kSubsignature;
    uint8_t subsignature = 0;
    uint32_t count = 0;
    uint32_t distinct = 0;  // 0: no ",Y"
  };

  // An empty string when `text` is a usable expression over fewer than `subsignatures`
  // subsignatures; otherwise why not.
  std::string Parse(std::string_view text, size_t subsignatures);
  // Over the number of matches of each subsignature.
  bool Evaluate(const uint32_t* counts) const;
  // Whether it uses subsignature `index`.
  bool Uses(size_t index) const;
  const std::vector<Node>& nodes() const { return nodes_; }

 private:
  static constexpr size_t kMaxStack = 256;
  std::vector<Node> nodes_;
};

struct LogicalSignature {
  std::string name;
  TargetType target = TargetType::kAny;
  std::optional<ValueRange> file_size, entry_point, sections;
  std::string container;  // "CL_TYPE_ZIP": only for members of such containers; empty: any object
  LogicalExpression expression;
  uint8_t subsignatures = 0;
  // Regular-expression subsignatures that are plain text: matched as bytes, and counted only
  // when their trigger expression holds.
  std::vector<std::pair<uint8_t, LogicalExpression>> triggers;
};

// What the conditions of a target description need to know of an object.
struct ObjectFacts {
  uint64_t size = std::numeric_limits<uint64_t>::max();  // not known until the end of a stream
  const ExecutableLayout* layout = nullptr;             // none: not an executable the parser read
  std::string_view container;                           // type of the container holding it ("CL_TYPE_ZIP"); empty: none
  std::string_view head;                                // the object's first bytes
  FileKinds kinds;                                      // its types besides executables
};

// Reads the target description block into `signature`; an empty string, or why it cannot be used.
std::string ParseTargetDescription(std::string_view text, LogicalSignature& signature);
// Whether the target description's conditions hold for the object; the file size is not
// checked while it is not known.
bool ConditionsHold(const LogicalSignature& signature, const ObjectFacts& object);
// The counts as the expression sees them (triggered subsignatures cleared when their trigger
// does not hold), and whether the expression holds.
bool LogicalSignatureMatches(const LogicalSignature& signature, std::vector<uint32_t> counts);
// One line of a .ldb module into `set` (the signature, its subsignatures as body patterns); an
// empty string, or why the line cannot be used.
std::string ParseLogicalSignatureLine(std::string_view line, SignatureSet& set);
// The container type of the formats our readers open ("ZIP" -> "CL_TYPE_ZIP"); empty when the
// format has no such name.
std::string_view ContainerTypeName(std::string_view reader_name);

}  // namespace qws::scan

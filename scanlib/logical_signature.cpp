/*
 * Turns a logical signature's text into data and decides it at scan time. ExpressionParser reads
 * the infix expression into the postfix nodes that Evaluate runs on a fixed stack.
 * ParseTargetDescription fills the conditions that ConditionsHold tests against an object.
 * LogicalSignatureMatches clears the counts of plain-text regular expressions whose trigger fails,
 * then evaluates the main expression.
 */
#include "scanlib/logical_signature.h"

#include <algorithm>
#include <charconv>

namespace qws::scan {
namespace {

constexpr size_t kMaxExpressionDepth = 64;

// The whole text must be decimal digits: a sign, space or any other non-digit leaves end short or
// makes from_chars fail, and so does a value above 2^64-1; empty text fails.
bool ParseNumber(std::string_view text, uint64_t& value) {
  if (text.empty()) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// "min-max" or a single value.
bool ParseRange(std::string_view text, ValueRange& range) {
  // "10-20" gives 10..20 and "7" gives 7..7; "20-10", "-5" and "5-" fail because both sides must
  // be numbers and min may not exceed max.
  const size_t dash = text.find('-');
  if (dash == std::string_view::npos) {
    if (!ParseNumber(text, range.min)) return false;
    range.max = range.min;
    return true;
  }
  return ParseNumber(text.substr(0, dash), range.min) && ParseNumber(text.substr(dash + 1), range.max) &&
         range.min <= range.max;
}

// Recursive descent. "&" and "|" bind alike and group from the right, as the published
// signatures expect ("0&1|2" is "0&(1|2)"); a count binds to the term before it.
class ExpressionParser {
 public:
  ExpressionParser(std::string_view text, size_t subsignatures, std::vector<LogicalExpression::Node>& out)
      : text_(text), subsignatures_(subsignatures), out_(out) {}

  std::string Run() {
    if (!Chain(0)) return error_.empty() ? "the logical expression cannot be read" : error_;
    // Trailing text such as the ")" in "0&1)" stops Chain without an error, so only this position
    // check catches it.
    if (at_ != text_.size()) return "the logical expression has something after its end";
    return {};
  }

 private:
  using Op = LogicalExpression::Op;

  // "a op b op c": the operands in order, then the operators from the last to the first.
  bool Chain(size_t depth) {
    // Each Counted appends its operand's nodes at once, so "0&1|2" gets 0 1 2 and then | &, which
    // Evaluate reads as 0&(1|2); a chain of n operands keeps n values pending on the evaluation
    // stack until its operators run.
    if (!Counted(depth)) return false;
    std::vector<Op> operators;
    while (Peek('&') || Peek('|')) {
      operators.push_back(text_[at_++] == '&' ? Op::kAnd : Op::kOr);
      if (!Counted(depth)) return false;
    }
    for (auto it = operators.rbegin(); it != operators.rend(); ++it) out_.push_back({*it});
    return true;
  }
  bool Counted(size_t depth) {
    if (!Primary(depth)) return false;
    // A comparison applies to the Primary just before it, so "(0|1)>2,2" yields 0 1 | and then one
    // kMore node with count 2 and distinct 2.
    if (!Peek('=') && !Peek('>') && !Peek('<')) return true;
    const char comparison = text_[at_++];
    LogicalExpression::Node node{comparison == '=' ? Op::kEqual : comparison == '>' ? Op::kMore : Op::kLess};
    uint64_t value = 0;
    if (!Number(value) || value > UINT32_MAX) return false;
    node.count = static_cast<uint32_t>(value);
    if (Peek(',')) {
      ++at_;
      if (!Number(value) || value > kMaxSubsignatures) return false;
      node.distinct = static_cast<uint32_t>(value);
    }
    out_.push_back(node);
    return true;
  }
  bool Primary(size_t depth) {
    if (Peek('(')) {
      if (depth >= kMaxExpressionDepth) {
        error_ = "the logical expression is nested too deep";
        return false;
      }
      ++at_;
      if (!Chain(depth + 1) || !Peek(')')) return false;
      ++at_;
      return true;
    }
    uint64_t index = 0;
    if (!Number(index)) return false;
    if (index >= subsignatures_) {
      error_ = "the logical expression names subsignature " + std::to_string(index) + ", which is not there";
      return false;
    }
    out_.push_back({Op::kSubsignature, static_cast<uint8_t>(index)});
    return true;
  }
  bool Number(uint64_t& value) {
    const size_t start = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    return ParseNumber(text_.substr(start, at_ - start), value);
  }
  bool Peek(char c) const { return at_ < text_.size() && text_[at_] == c; }

  std::string_view text_;
  size_t subsignatures_;
  std::vector<LogicalExpression::Node>& out_;
  size_t at_ = 0;
  std::string error_;
};

}  // namespace

std::string LogicalExpression::Parse(std::string_view text, size_t subsignatures) {
  nodes_.clear();
  std::string error = ExpressionParser(text, subsignatures, nodes_).Run();
  // Evaluation holds the pending operands of a chain on a stack of fixed size.
  size_t depth = 0, deepest = 0;
  // Replays the postfix list counting pending operands: each subsignature pushes one, each & or |
  // pops one, comparisons change nothing; "0&1&2" becomes 0 1 2 & & and needs 3.
  for (const Node& node : nodes_) {
    if (node.op == Op::kSubsignature) deepest = std::max(deepest, ++depth);
    else if (node.op == Op::kAnd || node.op == Op::kOr) --depth;
  }
  if (error.empty() && deepest > kMaxStack) error = "the logical expression is too long";
  // A failed parse leaves nodes_ empty, and Evaluate then returns false because no value is left
  // on its stack.
  if (!error.empty()) nodes_.clear();
  return error;
}

bool LogicalExpression::Evaluate(const uint32_t* counts) const {
  // count sums in 64 bits the match counts of every subsignature leaf below the node, distinct
  // adds one for each such leaf with a match, and holds is the truth value so far.
  struct Value {
    uint64_t count;
    uint32_t distinct;
    bool holds;
  };
  Value stack[kMaxStack];
  size_t depth = 0;
  for (const Node& node : nodes_) {
    if (node.op == Op::kSubsignature) {
      if (depth == std::size(stack)) return false;  // a postfix list deeper than the parser makes
      const uint32_t count = counts[node.subsignature];
      stack[depth++] = {count, count > 0 ? 1u : 0u, count > 0};
      continue;
    }
    if (depth == 0) return false;
    Value& top = stack[depth - 1];
    switch (node.op) {
      case Op::kAnd:
      case Op::kOr: {
        if (depth < 2) return false;
        const Value right = stack[--depth];
        Value& left = stack[depth - 1];
        // & and | combine truth values but also add up count and distinct, so a comparison after a
        // group sees the whole group.
        left.holds = node.op == Op::kAnd ? left.holds && right.holds : left.holds || right.holds;
        left.count += right.count;
        left.distinct += right.distinct;
        break;
      }
      // A comparison replaces the operand's truth value: with counts 3 and 0, "(0|1)>2" holds
      // since 3 > 2, but "(0|1)>2,2" does not, since only one leaf matched.
      case Op::kEqual: top.holds = top.count == node.count && top.distinct >= node.distinct; break;
      case Op::kMore: top.holds = top.count > node.count && top.distinct >= node.distinct; break;
      case Op::kLess: top.holds = top.count < node.count && top.distinct >= node.distinct; break;
      case Op::kSubsignature: break;
    }
  }
  return depth == 1 && stack[0].holds;
}

bool LogicalExpression::Uses(size_t index) const {
  for (const Node& node : nodes_)
    if (node.op == Op::kSubsignature && node.subsignature == index) return true;
  return false;
}

std::string ParseTargetDescription(std::string_view text, LogicalSignature& signature) {
  size_t start = 0;
  // Entries are comma-separated "key:value"; empty entries, as in an empty block or a trailing
  // comma, are skipped, and the loop ends once start passes the end.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string_view entry = text.substr(start, comma - start);
    start = comma + 1;
    if (entry.empty()) continue;
    const size_t colon = entry.find(':');
    if (colon == std::string_view::npos) return "the target description has an entry without a value";
    const std::string_view key = entry.substr(0, colon), value = entry.substr(colon + 1);
    ValueRange range;
    if (key == "Engine") {
      if (!ParseRange(value, range)) return "the target description's Engine cannot be read";
      // Engine:120-200 loads, since 150 lies within it; Engine:160-200 refuses the signature and
      // gives that range as the reason.
      if (!range.Holds(kEngineLevel)) return "it is for engine levels " + std::string(value);
    } else if (key == "Target") {
      if (uint64_t number = 0; !ParseNumber(value, number)) return "the target description's Target cannot be read";
      if (std::string error = ParseTargetType(value, signature.target); !error.empty()) return error;
    } else if (key == "FileSize" || key == "EntryPoint" || key == "NumberOfSections") {
      if (!ParseRange(value, range)) return "the target description's " + std::string(key) + " cannot be read";
      (key == "FileSize" ? signature.file_size : key == "EntryPoint" ? signature.entry_point : signature.sections) = range;
    } else if (key == "Container") {
      // Only the CL_TYPE_ prefix is checked here; ConditionsHold needs an exact match with the
      // object's container name.
      if (!value.starts_with("CL_TYPE_")) return "the target description's Container cannot be read";
      signature.container = std::string(value);
    } else if (key == "IconGroup1" || key == "IconGroup2") {
      // Icon groups need the executable's resources, which no signature here can name otherwise.
    } else {
      return "the target description's " + std::string(key) + " is not supported";
    }
  }
  return {};
}

bool ConditionsHold(const LogicalSignature& signature, const ObjectFacts& object) {
  if (!TargetHolds(signature.target, object.layout, object.head, object.kinds)) return false;
  // A size equal to the maximum value means not yet known, so a streamed object is not refused
  // before its end.
  if (signature.file_size && object.size != std::numeric_limits<uint64_t>::max() &&
      !signature.file_size->Holds(object.size))
    return false;
  // The executable's facts: without a layout the conditions on them are not met.
  if (signature.entry_point &&
      (!object.layout || !object.layout->entry_offset || !signature.entry_point->Holds(*object.layout->entry_offset)))
    return false;
  if (signature.sections && (!object.layout || !signature.sections->Holds(object.layout->sections.size())))
    return false;
  if (!signature.container.empty() && signature.container != object.container) return false;
  return true;
}

bool LogicalSignatureMatches(const LogicalSignature& signature, std::vector<uint32_t> counts) {
  // counts is a copy, so clearing leaves the caller's counts alone; resizing pads a short list
  // with zeros up to the 64 indices an expression can name.
  counts.resize(kMaxSubsignatures);
  // Triggers never name a triggered subsignature (the parser refuses that), so the order of
  // clearing does not matter.
  for (const auto& [index, trigger] : signature.triggers)
    if (!trigger.Evaluate(counts.data())) counts[index] = 0;
  return signature.expression.Evaluate(counts.data());
}

std::string_view ContainerTypeName(std::string_view reader) {
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"ZIP", "CL_TYPE_ZIP"},     {"7z", "CL_TYPE_7Z"},          {"RAR", "CL_TYPE_RAR"},
      {"XAR", "CL_TYPE_XAR"},     {"ISO 9660", "CL_TYPE_ISO9660"}, {"gzip", "CL_TYPE_GZ"},
      {"bzip2", "CL_TYPE_BZ"},    {"xz", "CL_TYPE_XZ"},          {"tar", "CL_TYPE_POSIX_TAR"},
      {"cpio", "CL_TYPE_CPIO_NEWC"}, {"ar", "CL_TYPE_AR"},       {"CAB", "CL_TYPE_MSCAB"},
      {"CHM", "CL_TYPE_MSCHM"},   {"SZDD", "CL_TYPE_MSSZDD"},    {"LHA", "CL_TYPE_LHA_LZH"},
  };
  // Exact, case-sensitive match on the reader's name; an unknown reader gives an empty view, which
  // matches only signatures without a Container.
  for (const auto& [name, type] : kNames)
    if (name == reader) return type;
  return {};
}

}  // namespace qws::scan

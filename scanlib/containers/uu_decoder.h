// The files that uuencode writes into a text ("begin 644 name" ... "end"), in its classic form,
// as xxencode writes them, or as "begin-base64" blocks: what the uuencode reader finds in a
// file and the mail reader in a message's text parts.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "scanlib/containers/container.h"

namespace qws::scan {

struct UuBegin {
  std::string name;
  bool base64 = false;
};

// The "begin <mode> <name>" or "begin-base64 <mode> <name>" line a block opens with.
std::optional<UuBegin> ParseUuBegin(std::string_view line);

// Pushes a text's bytes to the sink from byte `from` on, each time it is called.
using TextReplay = std::function<MemberStatus(uint64_t from, const BlockSink& sink)>;

// Visits each encoded file in the text as a member named `prefix` + its name: the text is read
// once to find them, and each is read from its "begin" line. False when the visitor ended the
// walk.
bool VisitUuBlocks(const TextReplay& replay, std::u16string_view prefix, MemberVisitor& visitor);

// Splits a stream into lines (CR LF, LF or CR), each cut to TextLines::kMaxLine.
class LineSplitter {
 public:
  using LineSink = std::function<bool(std::string_view line)>;
  // False when `sink` returned false.
  bool Feed(const char* data, size_t length, const LineSink& sink);
  bool Finish(const LineSink& sink);
  // Where the line last handed to the sink began, counted from the first byte fed.
  uint64_t line_start() const { return line_start_; }

 private:
  std::string line_;
  uint64_t fed_ = 0, line_start_ = 0;
  bool at_start_ = true;
  bool after_cr_ = false;
  bool pending_ = false;
};

}  // namespace qws::scan

// qwscan's command line: its options, their parsing and the help text. Platform-neutral.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/scan_request.h"

namespace qws {

struct QwscanOptions {
  bool help = false;
  bool update = true;
  std::u16string updateUrl;  // empty: the built-in update server
  bool clean = false;
  ScanOptions scan;
  std::u16string workFolder;  // empty: the program's usual work folder
  bool listQuarantine = false;
  int restore = 0;  // the quarantine item to restore, counted from 1; 0: none
  bool printReport = false;
  std::u16string submitTo;  // "host:port" or "default"; empty: the report is not sent
  std::optional<std::u16string> receiptPath;  // --json FILE; "-" is standard output
  std::vector<std::u16string> targets;

  bool ReceiptToStandardOutput() const { return receiptPath == u"-"; }
  // Nothing was asked: no target, no quarantine work and no update.
  bool NothingToDo() const { return targets.empty() && !listQuarantine && restore == 0 && !update; }
};

// Reads the arguments (the program's name left out) into `options`; the reason, in a few words,
// for the first one it cannot take. Options read before it stay set (--json among them).
std::optional<std::u16string> ParseQwscanOptions(const std::vector<std::u16string>& arguments, QwscanOptions& options);

// The help text, exit codes included.
extern const char kQwscanUsage[];

}  // namespace qws

/*
 * Turns the scan's counters into one progress fraction, and formats scan durations. Both fraction
 * functions build a folder-level part and a file part and let Choose pick one. Callers pass the
 * result through RaiseBest, so the shown value never goes back.
 */
#include "engine/scan_progress.h"

#include <algorithm>
#include <cstdio>

namespace qws {

namespace {

float Choose(float levelPart, float filePart) {
  return levelPart > 0.999f || levelPart > filePart ? filePart : levelPart;
}

}  // namespace

float SingleObjectFraction(const ScanProgressCounters& c) {
  float levelPart = 0.0f;
  float product = 1.0f;
  for (int level = 0; level < 3; ++level) {
    if (c.levelTotal[level] == 0) continue;
    product *= static_cast<float>(c.levelTotal[level]);
    // Each level is a share of its parent's share: totals {4,2} and done {1,1} give 1/4 + 1/8 =
    // 0.375. A zero total skips that level.
    levelPart += static_cast<float>(c.levelDone[level]) / product;
  }
  const float filePart =
      c.filesTotal == 0 ? 1.0f : static_cast<float>(c.filesDone) / static_cast<float>(c.filesTotal);
  return Choose(levelPart, filePart);
}

float LogCallbackFraction(const ScanProgressCounters& c) {
  const float levelPart = c.levelTotal[0] == 0
                              ? 1.0f
                              : static_cast<float>(c.levelDone[0]) / static_cast<float>(c.levelTotal[0]);
  const float filePart =
      c.filesTotal == 0 ? 1.0f
                        : static_cast<float>(c.filesDone + c.levelDone[0]) /
                              static_cast<float>(c.levelTotal[0] + c.filesTotal);
  return Choose(levelPart, filePart);
}

std::u16string FormatScanDuration(uint64_t seconds) {
  const uint64_t hours = seconds / 3600;
  char text[48];
  // Hours are two digits up to 99: 3725 seconds gives "01:02:05".
  std::snprintf(text, sizeof(text), hours > 99 ? "%llu:%02u:%02u" : "%02llu:%02u:%02u",
                static_cast<unsigned long long>(hours), static_cast<unsigned>(seconds / 60 % 60),
                static_cast<unsigned>(seconds % 60));
  return std::u16string(text, text + std::char_traits<char>::length(text));
}

// 10,000,000 units of 100 ns make one second.
uint64_t ElapsedSeconds(uint64_t start, uint64_t now) { return now > start ? (now - start) / 10000000 : 0; }

}  // namespace qws

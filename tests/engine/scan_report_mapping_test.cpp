// The one mapping from a scan's request and outcome to its report, as the wizard and qwscan use
// it: each option lands on its own header line, the end and the results come from the outcome.
#include "engine/scan_report_mapping.h"

#include <gtest/gtest.h>

namespace qws {
namespace {

// Fills a report whose scan time is 90 s in 100 ns units (90 * 10,000,000) and builds its text
// with fixed facts. Each UTF-16 unit is narrowed to one char. When BuildText returns no value, the
// result is an empty string.
std::string Header(const ScanRequest& request, const ScanOutcome& outcome) {
  ScanReport report;
  FillScanReport(report, request, outcome, 90 * 10'000'000LL);
  ReportFacts facts;
  facts.executableName = u"qwscan.exe";
  facts.utcTime = facts.localTime = {2026, 12, 10, 14, 5, 9};
  const auto text = report.BuildText(facts, [](std::u16string_view t) { return std::string(t.begin(), t.end()); });
  return text.value_or("");
}

// Requires CRLF straight after the text, so "# found=2" does not match a "# found=20" line.
bool Has(const std::string& text, const std::string& line) { return text.find(line + "\r\n") != std::string::npos; }

TEST(ScanReportMapping, EachOptionAndTheEndReachTheirLines) {
  struct Case {
    const char* name;
    void (*set)(ScanRequest&, ScanOutcome&);
    const char* line;
  };
  // Each case changes one field, either of a default request or of a copy of the plain outcome,
  // and names the single line that change must produce.
  const Case cases[] = {
      {"clean mode", [](ScanRequest& r, ScanOutcome&) { r.cleanMode = CleanMode::Automatic; }, "# remove_checked=true"},
      {"unwanted", [](ScanRequest& r, ScanOutcome&) { r.options.detectUnwanted = true; }, "# unwanted_checked=true"},
      {"unsafe", [](ScanRequest& r, ScanOutcome&) { r.options.detectUnsafe = true; }, "# unsafe_checked=true"},
      {"archives", [](ScanRequest& r, ScanOutcome&) { r.options.scanArchives = true; }, "# archives_checked=true"},
      {"anti-stealth", [](ScanRequest& r, ScanOutcome&) { r.options.antiStealth = true; }, "# antistealth_checked=true"},
      {"stopped", [](ScanRequest&, ScanOutcome& o) { o.end = ScanEnd::Stopped; }, "# end=stopped"},
  };
  // The baseline: a default request and an outcome with only its build and found count set.
  ScanOutcome plainOutcome;
  plainOutcome.summary.engineBuild = 22990;
  plainOutcome.summary.found = 2;
  const std::string plain = Header(ScanRequest{}, plainOutcome);
  EXPECT_TRUE(Has(plain, "# product=QWS")) << plain;
  EXPECT_TRUE(Has(plain, "# end=finished"));
  EXPECT_TRUE(Has(plain, "# sfx_checked=true")) << "the self-extracting setting is always on";
  EXPECT_TRUE(Has(plain, "# engine=22990"));
  EXPECT_TRUE(Has(plain, "# found=2"));
  EXPECT_TRUE(Has(plain, "# scan_time=90"));
  // Every case starts again from the default request and a fresh copy of the baseline, so exactly
  // one setting differs from the plain header.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScanRequest request;
    ScanOutcome outcome = plainOutcome;
    c.set(request, outcome);
    const std::string header = Header(request, outcome);
    EXPECT_TRUE(Has(header, c.line)) << header;
    // The baseline header must lack the line, so each option is shown to be off by default.
    EXPECT_FALSE(Has(plain, c.line)) << "off unless asked for";
  }
}

}  // namespace
}  // namespace qws

/*
 * Copies the request's detection switches and the outcome's end into the report options, then
 * attaches the outcome's summary and duration. remove is set for every clean mode except
 * ReportOnly.
 */
#include "engine/scan_report_mapping.h"

namespace qws {

void FillScanReport(ScanReport& report, const ScanRequest& request, const ScanOutcome& outcome, int64_t duration) {
  ReportOptions& options = report.options;
  const ScanOptions& scan = request.options;
  options.product = kReportProduct;
  options.stopped = outcome.end == ScanEnd::Stopped;
  options.failed = outcome.end == ScanEnd::Failed;
  options.remove = request.cleanMode != CleanMode::ReportOnly;
  options.unwanted = scan.detectUnwanted;
  options.unsafe = scan.detectUnsafe;
  options.archives = scan.scanArchives;
  options.antistealth = scan.antiStealth;
  options.sfx = scan.selfExtractingArchives;
  report.AttachSummary(outcome.summary);
  report.SetScanDuration(duration);
}

}  // namespace qws

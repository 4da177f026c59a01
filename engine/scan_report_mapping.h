// The one way a scan becomes the scan report: its options from the request, its end and results
// from the outcome. The wizard and qwscan both fill their reports here. Platform-neutral.
#pragma once

#include <cstdint>

#include "engine/scan_outcome.h"
#include "engine/scan_request.h"
#include "report/scan_report.h"

namespace qws {

// The product code the report names the program by.
inline constexpr char kReportProduct[] = "QWS";

// `duration`: the scan's duration in 100-nanosecond units.
void FillScanReport(ScanReport& report, const ScanRequest& request, const ScanOutcome& outcome, int64_t duration);

}  // namespace qws

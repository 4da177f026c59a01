// The library's own folder walk (qlxs_scan_directory): files counted first so that the
// percentage is real, then scanned by a worker per core. Every callback runs on the calling
// thread, in the walk's order, whatever order the workers finish in.
#pragma once

#include <string>

#include "scanlib/win/library_state.h"

namespace qws::scan {

void ScanFolder(qlxs_scan_setup& setup, const qlxs_scan_mode& mode, const qlxs_scan_dir_callbacks& callbacks,
                const std::wstring& folder, qlxs_scan_result& result);

// Scans run at once when a setup names no count: one per processor.
uint32_t DefaultScanThreads();

}  // namespace qws::scan

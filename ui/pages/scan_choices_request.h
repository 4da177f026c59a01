// The scan the settings page's choices ask for: the one way from the page to a ScanRequest.
#pragma once

#include "engine/scan_request.h"
#include "targets/target_list.h"
#include "ui/pages/settings_page.h"

namespace qws {

// The detection switches and automatic cleaning as chosen, the page's targets expanded for the
// scan on this computer.
ScanRequest ScanRequestOf(const ScanChoices& choices, const TargetSystem& system);

}  // namespace qws

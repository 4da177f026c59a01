// The scanning library's exports in binding order. X(name, required)
// The 44 of the library's interface table, then the optional exports beyond it: a library
// without qlxs_scanner_abort cannot have a running update ended, only waited for; one without
// qlxs_scan_setup_set_threads scans folders with as many threads as it chooses.
#pragma once

// Each X(name, required) entry is expanded twice: ScannerTable turns it into a null-initialised
// field m_name typed with decltype(&::name), and ScannerLibrary::Load binds that field through
// GetProcAddress on the export of the same name, clearing the complete flag when a required entry
// stays null. Entries marked false may stay null, so their callers test them first, as
// HasBuildInfo does for the two scanner-information exports and Abort does for qlxs_scanner_abort.
// A new entry needs a declaration of that name in the library's header, because the field type is
// taken from it.
#define QWS_SCANNER_EXPORTS(X)                 \
  X(qlxs_scanner_update, true)                 \
  X(qlxs_scanner_set_update_callbacks, true)   \
  X(qlxs_get_last_error, true)                 \
  X(qlxs_get_api_version_string, true)         \
  X(qlxs_scan_setup_create, true)              \
  X(qlxs_scan_setup_set_clean_mode, true)      \
  X(qlxs_scanner_create, true)                 \
  X(qlxs_scanner_reload, true)                 \
  X(qlxs_scanner_info_list_count, false)       \
  X(qlxs_scanner_info_list_item, false)        \
  X(qlxs_global_setup_create, true)            \
  X(qlxs_scan_mode_create, true)               \
  X(qlxs_scan, true)                           \
  X(qlxs_scan_directory, true)                 \
  X(qlxs_scan_log_list_item, true)             \
  X(qlxs_scan_log_list_count, true)            \
  X(qlxs_scan_log_list_destroy, true)          \
  X(qlxs_scan_setup_set_default, true)         \
  X(qlxs_scan_setup_compile, true)             \
  X(qlxs_scan_setup_set_sfx, true)             \
  X(qlxs_scan_setup_set_rtp, true)             \
  X(qlxs_scan_setup_set_archives, true)        \
  X(qlxs_scan_setup_set_app_unwanted, true)    \
  X(qlxs_scan_setup_set_app_unsafe, true)      \
  X(qlxs_scan_setup_set_app_suspicious, true)  \
  X(qlxs_scanner_destroy, true)                \
  X(qlxs_global_setup_destroy, true)           \
  X(qlxs_scan_setup_destroy, true)             \
  X(qlxs_scan_mode_destroy, true)              \
  X(qlxs_quarantine_log_evaluate, true)        \
  X(qlxs_quarantine_log_list_destroy, true)    \
  X(qlxs_quarantine_log_list_count, true)      \
  X(qlxs_quarantine_log_list_item, true)       \
  X(qlxs_quarantine_restore, true)             \
  X(qlxs_quarantine_delete, true)              \
  X(qlxs_scan_result_destroy, true)            \
  X(qlxs_ferry_setup_create, true)             \
  X(qlxs_ferry_create, true)                   \
  X(qlxs_ferry_setup_set, true)                \
  X(qlxs_ferry_start_send_thread, true)        \
  X(qlxs_ferry_add_object, true)               \
  X(qlxs_ferry_send, true)                     \
  X(qlxs_ferry_destroy, true)                  \
  X(qlxs_set_language, true)                   \
  X(qlxs_scanner_abort, false)                 \
  X(qlxs_scan_setup_set_threads, false)

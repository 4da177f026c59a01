/*
 * Turns qwscan's argument list into a QwscanOptions, one argument at a time, and holds the help
 * text printed with it. Flags set a field, options that take a value consume the next argument,
 * and anything not starting with "--" is kept, in order, as a target. Parsing stops at the first
 * argument it cannot take and returns a short reason, leaving everything read before it in place.
 * Nothing is returned when every argument was taken.
 */
#include "cli/qwscan_options.h"

namespace qws {

// The exit code list describes what ExitCodeOf decides, where a found threat outranks an error and
// an error outranks incomplete objects, so the two must change together.
const char kQwscanUsage[] =
    "usage: qwscan [options] <target>...\n"
    "\n"
    "Scans files, folders and the special targets ${Memory}, ${Startup}, ${DriveFixed},\n"
    "${DriveRemovable}, ${DriveRemote}, ${DriveAll}, ${DriveFixedBoot} and C:\\${Boot}\n"
    "for malware.\n"
    "\n"
    "options:\n"
    "  --no-update         scan with the engine modules already in the work folder\n"
    "  --update-url URL    update server (default: the built-in one)\n"
    "  --clean             clean what is found (the files go to the quarantine)\n"
    "  --anti-stealth      the anti-stealth engine: its own folder walk and the memory scan\n"
    "  --unwanted          also report potentially unwanted applications\n"
    "  --unsafe            also report potentially unsafe applications\n"
    "  --suspicious        also report suspicious applications\n"
    "  --archives          look inside archives\n"
    "  --threads N         files of a folder scanned at once (default: one per processor)\n"
    "  --work FOLDER       work folder for the engine, its modules and the quarantine\n"
    "  --quarantine        list the quarantine\n"
    "  --restore N         restore item N of the quarantine list to its former place\n"
    "  --report            print the scan report\n"
    "  --submit HOST:PORT  send the scan report to the query server (\"default\": the built-in one)\n"
    "  --json FILE         write the run's receipt, one JSON document, to FILE; with \"-\" it is\n"
    "                      the whole of the standard output and the rest goes to standard error\n"
    "  --help              this text\n"
    "\n"
    "exit codes:\n"
    "  0  everything was scanned and nothing was found\n"
    "  1  a threat was found (whatever else happened)\n"
    "  2  an error: bad arguments, no usable engine modules, the engine could not start,\n"
    "     the scan failed, a quarantine item could not be restored, the report could not be\n"
    "     sent or the receipt could not be written\n"
    "  3  nothing was found, but some objects were not scanned completely (they are listed)\n";

namespace {

// A whole positive decimal number that fits an int.
std::optional<int> PositiveNumber(std::u16string_view text) {
  // More than nine digits could overflow int, so they are refused before any arithmetic; 999999999
  // is the largest accepted and fits. Leading zeros are allowed: "007" gives 7.
  if (text.empty() || text.size() > 9) return std::nullopt;
  int value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + (c - u'0');
  }
  // Only all-zero text such as "0" or "000" arrives here with zero; it is refused because a
  // restore of 0 means no item.
  if (value <= 0) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::u16string> ParseQwscanOptions(const std::vector<std::u16string>& arguments, QwscanOptions& options) {
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::u16string& arg = arguments[i];
    // The value an option needs; nothing when the command line ends first.
    auto value = [&]() -> std::optional<std::u16string> {
      // Advances i past the value it returns, so the loop does not read it again as an option or
      // target. The next argument is taken whatever it is: "--work --clean" makes "--clean" the
      // folder.
      if (i + 1 >= arguments.size()) return std::nullopt;
      return arguments[++i];
    };
    auto needs = [&](std::u16string_view what) { return arg + u" needs " + std::u16string(what); };
    // A repeated option overwrites the earlier one: "--threads 4 --threads 8" leaves 8.
    if (arg == u"--help" || arg == u"-h" || arg == u"/?") options.help = true;
    else if (arg == u"--no-update") options.update = false;
    else if (arg == u"--clean") options.clean = true;
    else if (arg == u"--anti-stealth") options.scan.antiStealth = true;
    else if (arg == u"--unwanted") options.scan.detectUnwanted = true;
    else if (arg == u"--unsafe") options.scan.detectUnsafe = true;
    else if (arg == u"--suspicious") options.scan.detectSuspicious = true;
    else if (arg == u"--archives") options.scan.scanArchives = true;
    else if (arg == u"--quarantine") options.listQuarantine = true;
    else if (arg == u"--report") options.printReport = true;
    else if (arg == u"--update-url" || arg == u"--work" || arg == u"--submit" || arg == u"--json") {
      const std::optional<std::u16string> given = value();
      // An empty value is refused because an empty update URL, folder or submit target would read
      // as its default.
      if (!given || given->empty()) {
        return needs(arg == u"--update-url" ? u"the update server's address"
                     : arg == u"--work"     ? u"a folder"
                     : arg == u"--submit"   ? u"HOST:PORT or \"default\""
                                            : u"a file name, or - for the standard output");
      }
      (arg == u"--update-url" ? options.updateUrl
       : arg == u"--work"     ? options.workFolder
       : arg == u"--submit"   ? options.submitTo
                              : options.receiptPath.emplace()) = *given;
    } else if (arg == u"--restore") {
      const std::optional<std::u16string> given = value();
      const std::optional<int> number = given ? PositiveNumber(*given) : std::nullopt;
      // A missing value and text that is not a positive number give the same reason.
      if (!number) return needs(u"the number of a quarantine item");
      options.restore = *number;
    } else if (arg == u"--threads") {
      const std::optional<std::u16string> given = value();
      const std::optional<int> number = given ? PositiveNumber(*given) : std::nullopt;
      // Zero, signs, other text and values above 64 all get this one reason.
      if (!number || *number > 64) return needs(u"a number of threads from 1 to 64");
      options.scan.threads = static_cast<uint32_t>(*number);
    } else if (arg.starts_with(u"--")) {
      return u"unknown option " + arg;
    } else {
      options.targets.push_back(arg);
    }
  }
  return std::nullopt;
}

}  // namespace qws

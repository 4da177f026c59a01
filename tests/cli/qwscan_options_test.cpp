// qwscan's command line read into its options, and the arguments it refuses.
#include "cli/qwscan_options.h"

#include <gtest/gtest.h>

#include <string>

#include "base/u16.h"

namespace qws {
namespace {

// Flags take no value, while --update-url, --work, --restore, --submit, --json and --threads each
// take the next argument. The remaining arguments become targets in order, a ${...} token
// included. "--json -" is what makes ReceiptToStandardOutput true.
TEST(QwscanOptions, ReadsEveryOption) {
  QwscanOptions options;
  const std::vector<std::u16string> arguments = {
      u"--no-update", u"--update-url", u"http://h/u/", u"--clean", u"--anti-stealth", u"--unwanted", u"--unsafe",
      u"--suspicious", u"--archives", u"--work", u"C:\\w", u"--quarantine", u"--restore", u"12", u"--report",
      u"--submit", u"default", u"--json", u"-", u"--threads", u"3", u"C:\\a", u"${Memory}"};
  // std::nullopt means every argument was accepted; a refusal comes back as the message text.
  ASSERT_EQ(ParseQwscanOptions(arguments, options), std::nullopt);
  EXPECT_FALSE(options.update);
  EXPECT_EQ(options.updateUrl, u"http://h/u/");
  EXPECT_TRUE(options.clean);
  EXPECT_TRUE(options.scan.antiStealth && options.scan.detectUnwanted && options.scan.detectUnsafe &&
              options.scan.detectSuspicious && options.scan.scanArchives);
  EXPECT_EQ(options.workFolder, u"C:\\w");
  EXPECT_TRUE(options.listQuarantine);
  EXPECT_EQ(options.restore, 12);
  EXPECT_EQ(options.scan.threads, 3u);
  EXPECT_TRUE(options.printReport);
  EXPECT_EQ(options.submitTo, u"default");
  EXPECT_TRUE(options.ReceiptToStandardOutput());
  EXPECT_EQ(options.targets, (std::vector<std::u16string>{u"C:\\a", u"${Memory}"}));
  EXPECT_FALSE(options.help);
  EXPECT_FALSE(options.NothingToDo());
}

// Each refusal is matched by its exact message. --restore needs a positive number small enough to
// be read, so 0, -3, "2x" and an oversized number fail. --threads needs 1 to 64. Any value option
// left with no value after it fails, and so does an empty --json name.
TEST(QwscanOptions, RefusesWhatItCannotTake) {
  const struct {
    std::vector<std::u16string> arguments;
    const char* error;
  } cases[] = {
      {{u"--frobnicate"}, "unknown option --frobnicate"},
      {{u"--restore", u"0"}, "--restore needs the number of a quarantine item"},
      {{u"--restore", u"-3"}, "--restore needs the number of a quarantine item"},
      {{u"--restore", u"2x"}, "--restore needs the number of a quarantine item"},
      {{u"--restore", u"99999999999"}, "--restore needs the number of a quarantine item"},
      {{u"--restore"}, "--restore needs the number of a quarantine item"},
      {{u"--threads", u"0"}, "--threads needs a number of threads from 1 to 64"},
      {{u"--threads", u"65"}, "--threads needs a number of threads from 1 to 64"},
      {{u"--threads"}, "--threads needs a number of threads from 1 to 64"},
      {{u"C:\\a", u"--json"}, "--json needs a file name, or - for the standard output"},
      {{u"--json", u""}, "--json needs a file name, or - for the standard output"},
      {{u"--work"}, "--work needs a folder"},
      {{u"--submit"}, "--submit needs HOST:PORT or \"default\""},
      {{u"--update-url"}, "--update-url needs the update server's address"},
  };
  for (const auto& c : cases) {
    QwscanOptions options;
    const std::optional<std::u16string> error = ParseQwscanOptions(c.arguments, options);
    ASSERT_TRUE(error.has_value()) << c.error;
    EXPECT_EQ(U16ToUtf8(*error), c.error);
  }
  // The receipt's place is known even when a later argument is wrong.
  QwscanOptions options;
  // Options keep the fields already read when a later argument is refused, so receiptPath is set.
  EXPECT_TRUE(ParseQwscanOptions({u"--json", u"r.json", u"--bad"}, options).has_value());
  EXPECT_EQ(options.receiptPath, u"r.json");
}

// With no arguments the update still runs, which counts as work; --no-update alone leaves nothing.
// Each help spelling sets help and is not an error.
TEST(QwscanOptions, HelpAndNothingToDo) {
  QwscanOptions none;
  ASSERT_EQ(ParseQwscanOptions({}, none), std::nullopt);
  EXPECT_FALSE(none.NothingToDo()) << "an update alone is work";
  QwscanOptions noUpdate;
  ASSERT_EQ(ParseQwscanOptions({u"--no-update"}, noUpdate), std::nullopt);
  EXPECT_TRUE(noUpdate.NothingToDo());
  for (const char16_t* help : {u"--help", u"-h", u"/?"}) {
    QwscanOptions options;
    ASSERT_EQ(ParseQwscanOptions({help}, options), std::nullopt);
    EXPECT_TRUE(options.help);
  }
}

}  // namespace
}  // namespace qws

// The texts proxies are read from: entries, lists, the Internet settings value, prefs.js lines,
// INI files, and the order of the finished candidate list.
#include <gtest/gtest.h>

#include <tuple>

#include "net/firefox_prefs.h"
#include "net/ini_file.h"
#include "net/proxy.h"
#include "net/proxy_candidate.h"
#include "net/proxy_dialog_checks.h"

namespace qws {
namespace {

// Narrows each UTF-16 unit of the host to one char so gtest can compare it with, and print it
// beside, the plain strings in the tables; every host used here is ASCII.
std::string Host(const ProxyCandidate& c) { return std::string(c.host.begin(), c.host.end()); }

TEST(ProxyTexts, EntriesAndLists) {
  struct Case {
    std::u16string entry;
    std::string host;
    int port;
  };
  // Only an exact "PROXY " prefix, space included, is dropped, and only "DIRECT" gives an empty
  // host; both are case-sensitive, so "direct" and "PROXYx" stay hosts and "SOCKS s" keeps its
  // word. A port that is not digits reads as 0, and one too large for int stops at 2147483647.
  const Case entries[] = {
      {u"DIRECT", "", 0},         {u"PROXY a:80", "a", 80},     {u"b:8080", "b", 8080},
      {u"proxy", "proxy", 0},     {u"SOCKS s:1080", "SOCKS s", 1080},
      {u"h:x1", "h", 0},          {u"PROXYx:1", "PROXYx", 1},   {u"h:99999999999", "h", 2147483647},
      {u"direct", "direct", 0},
  };
  for (const Case& c : entries) {
    const ProxyCandidate parsed = ParseProxyEntry(c.entry);
    EXPECT_EQ(Host(parsed), c.host);
    EXPECT_EQ(parsed.port, c.port);
  }
  // Entries are split at semicolons, with spaces, tabs and line breaks around them trimmed and
  // empty entries dropped, so this text gives three candidates; the last is DIRECT, with no host
  // and port 0.
  const auto list = SplitProxyList(u" PROXY a:80;\tPROXY b:8080 ;;\r\nDIRECT\n; ");
  ASSERT_EQ(list.size(), 3u);
  // CandidateText writes host:port without the PROXY word.
  EXPECT_EQ(CandidateText(list[0]), u"a:80");
  EXPECT_EQ(CandidateText(list[1]), u"b:8080");
  EXPECT_EQ(Host(list[2]), "");
  EXPECT_EQ(list[2].port, 0);
  EXPECT_TRUE(SplitProxyList(u"").empty());
  EXPECT_TRUE(SplitProxyList(u" ; ;").empty());
}

TEST(ProxyTexts, InternetSettingsProxyServer) {
  struct Case {
    std::u16string value;
    std::string host;
    int port;
  };
  // Of a per-scheme list only the http= entry counts, wherever it stands. A bare host or host:port
  // is taken as it is, and a scheme prefix is dropped whatever its case, even after http=.
  const Case cases[] = {
      {u"http=proxy:3128;https=sec:443", "proxy", 3128},
      {u"https=sec:443;http=proxy:3128", "proxy", 3128},
      {u"proxy:3128", "proxy", 3128},
      {u"proxy", "proxy", 0},
      {u"HTTP://proxy:81", "proxy", 81},
      {u"http=http://p:82", "p", 82},
      {u"", "", 0},
  };
  for (const Case& c : cases) {
    const ProxyCandidate parsed = ParseInternetSettingsProxy(c.value);
    EXPECT_EQ(Host(parsed), c.host);
    EXPECT_EQ(parsed.port, c.port);
  }
  // A 400-unit host is cut to 259 units.
  EXPECT_EQ(ParseInternetSettingsProxy(std::u16string(400, u'h') + u":1").host.size(), 259u);
}

TEST(ProxyTexts, FinishSortsStablyAndKeepsTheFirstOfEqualProxies) {
  // The list is sorted by the third value, ascending: 50, 51, 52, 54, then 200, 201. After
  // sorting, a proxy whose host and port equal an earlier one's is dropped. So same:1/IE (200)
  // loses to same:1/Mozilla (51), and the empty Opera entry (53) loses to the empty Mozilla one
  // (52). "SAME" differs from "same" in case and stays.
  std::vector<ProxyCandidate> list = {
      {u"ie", 80, 200, {}, {}, u"IE"},      {u"same", 1, 200, {}, {}, u"IE"},
      {u"ff", 80, 50, {}, {}, u"Mozilla"},  {u"same", 1, 51, {}, {}, u"Mozilla"},
      {u"ie", 81, 201, {}, {}, u"IE"},      {u"", 0, 52, {}, {}, u"Mozilla"},
      {u"", 0, 53, {}, {}, u"Opera"},       {u"SAME", 1, 54, {}, {}, u"Opera"},
  };
  FinishCandidates(list);
  std::vector<std::u16string> order;
  for (const auto& c : list) order.push_back(CandidateText(c) + u"/" + c.source);
  EXPECT_EQ(order, (std::vector<std::u16string>{u"ff:80/Mozilla", u"same:1/Mozilla", u":0/Mozilla",
                                                u"SAME:1/Opera", u"ie:80/IE", u"ie:81/IE"}));
}

TEST(ProxyTexts, FirefoxPrefsLines) {
  // Each line is user_pref with a quoted name, a comma and a value. String values may be in single
  // or double quotes, and the preferences may come in any order.
  const std::string prefs =
      "# Mozilla User Preferences\r\n"
      "user_pref(\"network.proxy.http_port\", 8080);\r\n"
      "user_pref(\"network.proxy.http\", 'proxy.example');\r\n"
      "user_pref(\"network.proxy.autoconfig_url\", \"http://pac.example/proxy.pac\");\r\n"
      "user_pref(\"network.proxy.type\", 1);\r\n"
      "user_pref(\"network.proxy.type\", 4);\r\n";  // after all four were found: not read
  const FirefoxProxyPrefs read = ReadFirefoxProxyPrefs(prefs);
  EXPECT_EQ(read.type, 1);
  EXPECT_EQ(read.httpPort, 8080);
  EXPECT_EQ(read.httpHost, "proxy.example");
  EXPECT_EQ(read.autoconfigUrl, "http://pac.example/proxy.pac");

  const FirefoxProxyPrefs odd = ReadFirefoxProxyPrefs(
      "user_pref(\"network.proxy.type\" 2);\n"             // no comma: 0
      "user_pref(\"network.proxy.http\", \"unclosed\n"     // runs to the end of the line
      "user_pref(\"network.proxy.http_port\", \"3128\");"); // quotes skipped, last line
  EXPECT_EQ(odd.type, 0);
  EXPECT_EQ(odd.httpHost, "unclosed");
  EXPECT_EQ(odd.httpPort, 3128);

  // A line longer than 1023 bytes is read in two pieces; the second names the preference.
  const std::string longLine = std::string(1023, ' ') + "\"network.proxy.type\", 2);\n";
  // The first piece is all spaces. The second starts at the quoted name with no user_pref before
  // it and is still read, giving 2.
  EXPECT_EQ(ReadFirefoxProxyPrefs(longLine).type, 2);
  // Empty text leaves every value at its default, so type is 0.
  EXPECT_EQ(ReadFirefoxProxyPrefs("").type, 0);
}

TEST(ProxyTexts, IniValues) {
  const std::string opera =
      "\xEF\xBB\xBFOpera Preferences version 2.1\r\n"
      "[User Prefs]\r\nUse HTTP=0\r\n"
      "[ proxy ]\r\n"
      "  Use HTTP = 1 \r\n"
      "HTTP server=\"opera.proxy:3128\"\r\n"
      "; Use Automatic Proxy Configuration=1\r\n"
      "Use HTTP=0\r\n";
  // Section and key names match whatever their case and surrounding spaces. Values are trimmed and
  // lose their quotes. The first "Use HTTP" of the section wins over the later one.
  EXPECT_EQ(ReadIniText(opera, "Proxy", "Use HTTP", 1024), "1");
  EXPECT_EQ(ReadIniText(opera, "Proxy", "http server", 1024), "opera.proxy:3128");
  // The last argument caps the value's length: 5 keeps "opera".
  EXPECT_EQ(ReadIniText(opera, "Proxy", "HTTP server", 5), "opera");
  // A line starting with ';' is a comment, so its key is never found.
  EXPECT_FALSE(ReadIniText(opera, "Proxy", "Use Automatic Proxy Configuration", 1024));
  EXPECT_FALSE(ReadIniText(opera, "Missing", "Use HTTP", 1024));
  // The same key in another section is read separately; an absent key gives the default, 7.
  EXPECT_EQ(ReadIniInteger(opera, "User Prefs", "Use HTTP", 7), 0);
  EXPECT_EQ(ReadIniInteger(opera, "Proxy", "Absent", 7), 7);
  // The integer is read from the leading digits, so "8080x" gives 8080.
  EXPECT_EQ(ReadIniInteger("[PROXY]\nHttp_Proxy_Port=8080x\n", "PROXY", "Http_Proxy_Port", 0), 8080);
}

TEST(ProxyDialogChecks, PortRangeAndPasswordConfirmation) {
  // The text as typed, whether the dialog takes it, and the port the proxy record then holds.
  const std::tuple<std::u16string, bool, uint16_t> ports[] = {
      {u"", true, 0},          {u"1", true, 1},        {u"65535", true, 65535}, {u"8080", true, 8080},
      {u"8888x", true, 8888},  {u"0", false, 0},       {u"65536", false, 0},    {u"99999999999", false, 0},
      {u"x", false, 0},        {u"-1", false, 0}};
  // Empty text is allowed and means no port. 1 through 65535 pass, and non-digits after the digits
  // are ignored. 0, 65536, a value too large for any integer, non-digits and a sign are refused
  // with the out-of-range message, and the record holds 0 for each of them.
  for (const auto& [port, accepted, value] : ports) {
    const ProxyDialogVerdict verdict = CheckProxyDialog(false, u"a", u"", port);
    EXPECT_EQ(verdict.accepted, accepted);
    EXPECT_EQ(verdict.message, accepted ? 0u : kPortOutOfRangeMessage);
    EXPECT_EQ(ProxyPortOfText(port), value);
    // ProxyPortText writes 0 as an empty text, which ProxyPortOfText reads back as 0, so every
    // stored value survives the round trip.
    EXPECT_EQ(ProxyPortOfText(ProxyPortText(value)), value) << "the stored text reads back";
  }
  EXPECT_EQ(ProxyPortText(0), u"") << "no port shows as an empty field";
  // The update's log names a proxy as the browsers' candidates are named.
  ProxyCandidate candidate = ParseProxyEntry(u"PROXY proxy.test:3128");
  // The record built from the parsed host and port 3128 gives the same text CandidateText gives
  // for the candidate, proxy.test:3128.
  EXPECT_EQ(ProxyText({candidate.host, 3128, u"", u""}), CandidateText(candidate));
  // The hidden confirmation row is not checked.
  EXPECT_TRUE(CheckProxyDialog(false, u"secret", u"other", u"80").accepted);
  // Passwords are compared with their case, "Secret" against "secret".
  const ProxyDialogVerdict mismatch = CheckProxyDialog(true, u"Secret", u"secret", u"0");
  EXPECT_FALSE(mismatch.accepted);
  EXPECT_EQ(mismatch.message, kPasswordsDoNotMatchMessage);  // checked before the port
  EXPECT_EQ(mismatch.focus, ProxyDialogVerdict::Focus::Password);
  EXPECT_TRUE(mismatch.clearPasswords);
  // A bad port with matching passwords sends the focus to the port and leaves the passwords as
  // typed.
  const ProxyDialogVerdict badPort = CheckProxyDialog(true, u"s", u"s", u"70000");
  EXPECT_EQ(badPort.focus, ProxyDialogVerdict::Focus::Port);
  EXPECT_FALSE(badPort.clearPasswords);
}

}  // namespace
}  // namespace qws

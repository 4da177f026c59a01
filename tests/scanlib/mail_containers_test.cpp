// The mail and encoding readers on the cases the fixtures of containers_test do not show: how
// parts are named, parts cut short or failing their CRC (damaged, their bytes still scanned),
// nesting past the reader's bound, objects hidden the ways RTF allows, and the ordinary texts
// that must not be taken for mail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/u16.h"
#include "scanlib/containers/mime_message.h"
#include "scanlib/containers/registry.h"
#include "scanlib/engine.h"
#include "tests/scanlib/mail_writers.h"
#include "tests/scanlib/test_samples.h"

namespace qws::scan {
namespace {

using test::Eicar;

struct Walked {
  std::string name;  // UTF-8
  MemberStatus status;
  std::string detail;
  std::string bytes;
};

// Every member the reader that recognises `bytes` visits, read whole.
std::vector<Walked> WalkAll(const std::string& bytes, std::string_view format) {
  class Collect final : public MemberVisitor {
   public:
    bool Visit(const Member& member, const MemberRead& read) override {
      std::string content;
      const MemberStatus status = read([&](const char* data, size_t length) {
        content.append(data, length);
        return true;
      });
      members.push_back({U16ToUtf8(member.name), status, member.detail, std::move(content)});
      return true;
    }
    std::vector<Walked> members;
  } collect;
  const ContainerReader* reader = RecogniseContainer(std::string_view(bytes).substr(0, kRecognitionBytes));
  EXPECT_NE(reader, nullptr);
  if (!reader) return {};
  EXPECT_EQ(reader->name(), format);
  MemorySource source(bytes);
  reader->Walk(source, u"", collect);
  return collect.members;
}

std::vector<std::string> Names(const std::vector<Walked>& members) {
  std::vector<std::string> names;
  for (const Walked& member : members) names.push_back(member.name);
  return names;
}

std::string Mail(const std::string& boundary, const std::vector<std::string>& parts, bool closed = true) {
  std::string mail = "From: a@example.org\r\nTo: b@example.org\r\nSubject: parts\r\nMIME-Version: 1.0\r\n"
                     "Content-Type: multipart/mixed;\r\n boundary=\"" + boundary + "\"\r\n\r\npreamble\r\n";
  for (const std::string& part : parts) mail += "--" + boundary + "\r\n" + part + "\r\n";
  return mail + (closed ? "--" + boundary + "--\r\nepilogue\r\n" : "");
}

TEST(MailContainers, PartsAreNamedByTheirFileNameInEveryEncodingOrByTheirNumber) {
  const struct {
    std::string head;
    std::string name;
  } cases[] = {
      {"Content-Type: text/plain", "part 1"},
      {"Content-Type: application/octet-stream; name=\"by-type.exe\"", "by-type.exe"},
      {"Content-Type: application/x-foo; name=a.exe\r\nContent-Disposition: attachment; filename=b.exe", "b.exe"},
      {"Content-Disposition: attachment;\r\n\tfilename=\"=?UTF-8?B?csOpc3Vtw6kuZXhl?=\"", "r\u00e9sum\u00e9.exe"},
      {"Content-Disposition: attachment; filename=\"=?iso-8859-1?Q?r=E9sum=E9?= =?iso-8859-1?Q?_2.exe?=\"",
       "r\u00e9sum\u00e9 2.exe"},
      {"Content-Disposition: attachment; filename*=iso-8859-1'en'r%E9sum%E9.exe", "r\u00e9sum\u00e9.exe"},
      {"Content-Disposition: attachment;\r\n filename*0*=utf-8''r%C3%A9sum;\r\n filename*1*=%C3%A9;\r\n filename*2=\".exe\"",
       "r\u00e9sum\u00e9.exe"},
      {"Content-Disposition: attachment; filename=\"quoted \\\"name\\\".exe\"", "quoted \"name\".exe"},
  };
  for (const auto& c : cases) {
    const auto members = WalkAll(Mail("b1", {c.head + "\r\n\r\nbody"}), "MIME");
    ASSERT_EQ(members.size(), 1u) << c.head;
    EXPECT_EQ(members[0].name, c.name) << c.head;
    EXPECT_EQ(members[0].bytes, "body") << c.head;
    EXPECT_EQ(members[0].status, MemberStatus::kOk) << c.head;
  }
  // Parts without a name are numbered among the message's leaves, an attached message's parts
  // below it, with numbers of their own; nested multiparts are walked through.
  const std::string inner = "From: c@example.org\r\nSubject: inner\r\nMIME-Version: 1.0\r\n"
                            "Content-Type: multipart/alternative; boundary=in\r\n\r\n--in\r\n\r\ntext\r\n--in\r\n"
                            "Content-Type: text/html\r\n\r\n<p>html</p>\r\n--in--\r\n";
  const auto members = WalkAll(Mail("out", {"Content-Type: text/plain\r\n\r\nhello", "Content-Type: message/rfc822\r\n\r\n" + inner,
                                            "Content-Type: application/zip; name=x.zip\r\nContent-Transfer-Encoding: base64\r\n\r\nUEsFBg==",
                                            "Content-Type: text/plain\r\n\r\nbye"}),
                               "MIME");
  EXPECT_EQ(Names(members), (std::vector<std::string>{"part 1", "part 2 \u00BB part 1", "part 2 \u00BB part 2", "x.zip", "part 4"}));
  ASSERT_EQ(members.size(), 5u);
  EXPECT_EQ(members[2].bytes, "<p>html</p>");
  EXPECT_EQ(members[3].bytes, "PK\5\6");
  // A multipart body without any of its delimiters is read as it is, and named damaged.
  const auto lost = WalkAll(Mail("declared", {}, false) + "--other\r\n\r\nhidden\r\n", "MIME");
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0].name, "part 1");
  EXPECT_EQ(lost[0].status, MemberStatus::kDamaged);
  EXPECT_NE(lost[0].bytes.find("hidden"), std::string::npos);
}

TEST(MailContainers, EncodedFilesInsideTextPartsAndMailboxesAreMembers) {
  const std::string uu = "begin 644 hello.txt\n,:&5L;&\\@=V]R;&0*\n`\nend\n";
  const std::string qp_text = "Content-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\nSee:=\r\n\r\n" + uu;
  auto members = WalkAll(Mail("b", {qp_text}), "MIME");
  EXPECT_EQ(Names(members), (std::vector<std::string>{"part 1", "hello.txt"}));
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[1].bytes, "hello world\n");
  // A short xxencoded file, whose only line has no lower case letter: its length tells.
  members = WalkAll(test::MakeXxencode("abc.txt", "ABC"), "uuencode");
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0].bytes, "ABC");
  EXPECT_EQ(members[0].status, MemberStatus::kOk);
  // In a base64 text with CR LF line breaks, two files: each read from its own begin line.
  const std::string text = "intro\r\nbegin 644 one.txt\r\n#;VYE\r\n`\r\nend\r\nbetween\r\nbegin 600 two.txt\r\n#=\'=O\r\n`\r\nend\r\n";
  std::string base64;
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < text.size(); i += 3) {
    uint32_t bits = 0;
    for (size_t k = 0; k < 3; ++k) bits = bits << 8 | (i + k < text.size() ? static_cast<uint8_t>(text[i + k]) : 0);
    for (size_t k = 0; k < 4; ++k) base64.push_back(i + k <= text.size() ? alphabet[bits >> (18 - 6 * k) & 63] : '=');
    if (i % 57 == 54) base64 += "\r\n";
  }
  members = WalkAll(Mail("b", {"Content-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64}), "MIME");
  EXPECT_EQ(Names(members), (std::vector<std::string>{"part 1", "one.txt", "two.txt"}));
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].bytes, text);
  EXPECT_EQ(members[1].bytes, "one");
  EXPECT_EQ(members[2].bytes, "two");
  // An mbox: body lines that begin "From " are written ">From ", each message's parts below it.
  const std::string box = "From a@example.org Thu Jan  1 10:00:00 2026\nFrom: a@example.org\nSubject: one\n\n"
                          ">From the start.\n\nFrom b@example.org Thu Jan  1 11:00:00 2026\nFrom: b@example.org\n"
                          "Subject: two\nMIME-Version: 1.0\nContent-Type: application/octet-stream; name=two.bin\n"
                          "Content-Transfer-Encoding: base64\n\nAAEC\n";
  members = WalkAll(box, "mbox");
  EXPECT_EQ(Names(members), (std::vector<std::string>{"message 1 \u00BB part 1", "message 2 \u00BB two.bin"}));
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[1].bytes, std::string("\0\1\2", 3));
}

TEST(MailContainers, PartsCutShortOrFailingTheirCheckAreDamagedButTheirBytesScanned) {
  const std::string base64 = "WDVPIVAlQEFQWzRcUFpYNTQoUF4pN0NDKTd9JEVJQ0FSLVNUQU5EQVJELUFOVElWSVJVUy1URVNULUZJTEUhJEgrSCo=";
  const auto part = [](const std::string& data) {
    return "Content-Type: application/octet-stream; name=cut.exe\r\nContent-Transfer-Encoding: base64\r\n\r\n" + data;
  };
  const struct {
    std::string what;
    std::string bytes;
    std::string format;
    std::string detail;
    size_t scanned;  // bytes the member still handed over (0: not checked)
  } cases[] = {
      {"base64 cut inside a quantum", Mail("b", {part(base64.substr(0, 50))}), "MIME", "the base64 data is cut short", 37},
      {"message cut inside its last part", Mail("b", {part(base64)}, false), "MIME", "the message ends inside this part", 68},
      {"BinHex data fork CRC", test::MakeBinHex("a.exe", Eicar(), true), "BinHex", "the data fork's CRC does not match", 68},
      {"uuencoded file without its end", "begin 644 a.exe\nM6#5/(5`E0$%06S1<4%I8-30H4%XI-T-#*3=])$5)0T%2+5-404Y$05)$+4%.\n",
       "uuencode", "the encoded file has no end line", 45},
      {"RTF object cut short", test::MakeRtf("a.exe", Eicar(), true).substr(0, 400), "RTF", "the object's data is cut short", 0},
  };
  for (const auto& c : cases) {
    const auto members = WalkAll(c.bytes, c.format);
    ASSERT_FALSE(members.empty()) << c.what;
    EXPECT_EQ(members.back().status, MemberStatus::kDamaged) << c.what;
    EXPECT_EQ(members.back().detail, c.detail) << c.what;
    if (c.scanned) {
      EXPECT_EQ(members.back().bytes.size(), c.scanned) << c.what;
    }
  }
  // Through the engine: what a damaged member handed over is judged all the same; a clean one is
  // named as damaged, never as clean.
  SignatureSet set;
  ParseModule(ModuleFormat::kNdb, "Eicar-Test-Signature:0:0:" + test::Hex(Eicar()) + "\n", set);
  const Engine engine(std::move(set));
  ScanSwitches switches;
  switches.archives = true;
  MemorySource infected(test::MakeBinHex("a.exe", Eicar(), true));
  const ScanReport found = engine.Scan(infected, switches);
  EXPECT_TRUE(found.infected);
  EXPECT_EQ(found.threat, "Eicar-Test-Signature");
  EXPECT_EQ(found.member, u"a.exe");
  MemorySource clean(test::MakeBinHex("a.txt", "nothing to see here", true));
  const ScanReport report = engine.Scan(clean, switches);
  EXPECT_FALSE(report.infected);
  ASSERT_EQ(report.incomplete.size(), 1u);
  EXPECT_EQ(report.incomplete[0].member, u"a.txt");
  EXPECT_EQ(report.incomplete[0].reason, qlxs::IncompleteReason::kDamaged);
  EXPECT_EQ(report.members_scanned, 1u);
}

TEST(MailContainers, NestingPastTheBoundEndsAtItsLimit) {
  std::string part = "Content-Type: application/octet-stream; name=deep.exe\r\n\r\n" + Eicar();
  for (int level = 0; level < kMaxMailNesting + 5; ++level)
    part = "Content-Type: multipart/mixed; boundary=\"l" + std::to_string(level) + "\"\r\n\r\n--l" +
           std::to_string(level) + "\r\n" + part + "\r\n--l" + std::to_string(level) + "--\r\n";
  const std::string mail = "From: a@example.org\r\nSubject: deep\r\nMIME-Version: 1.0\r\n" + part;
  const auto members = WalkAll(mail, "MIME");
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0].status, MemberStatus::kLimit);
  SignatureSet set;
  ParseModule(ModuleFormat::kNdb, "Eicar-Test-Signature:0:0:" + test::Hex(Eicar()) + "\n", set);
  MemorySource source(mail);
  ScanSwitches switches;
  switches.archives = true;
  const ScanReport report = Engine(std::move(set)).Scan(source, switches);
  EXPECT_FALSE(report.infected);
  ASSERT_EQ(report.incomplete.size(), 1u);
  EXPECT_EQ(report.incomplete[0].reason, qlxs::IncompleteReason::kLimit);
  EXPECT_EQ(report.incomplete[0].detail, "the mail nesting depth limit (" + std::to_string(kMaxMailNesting) + ")");
}

TEST(MailContainers, ObjectsAndAttachmentsAreUnwrapped) {
  // An RTF object's hex broken by control words, a group and a \bin run; a non-package object's
  // native data as it is.
  auto members = WalkAll(test::MakeRtf("a.exe", Eicar(), true, true), "RTF");
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0].name, "a.exe");
  EXPECT_EQ(members[0].bytes, Eicar());
  members = WalkAll(test::MakeRtf("", "\xD0\xCF\x11\xE0 native data", false), "RTF");
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0].name, "object 1");
  EXPECT_EQ(members[0].bytes, "\xD0\xCF\x11\xE0 native data");
  // A mark inside an object's data is part of that data, not an object of its own.
  members = WalkAll("{\\rtf1{\\object{\\*\\objdata 41 {\\*\\objdata 42} 43}}{\\object{\\*\\objdata 44}}}", "RTF");
  EXPECT_EQ(Names(members), (std::vector<std::string>{"object 1", "object 2"}));
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].bytes, "ABC");
  EXPECT_EQ(members[1].bytes, "D");
  // BinHex: both forks, the resource fork named after the file; runs of a byte, and the run
  // mark itself, as the run-length coding has them.
  const std::string runs = std::string(300, 'x') + "\x90\x90y";
  members = WalkAll(test::MakeBinHex("mac file", runs, false, "resources"), "BinHex");
  EXPECT_EQ(Names(members), (std::vector<std::string>{"mac file", "mac file (resource fork)"}));
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].bytes, runs);
  EXPECT_EQ(members[1].bytes, "resources");
  EXPECT_EQ(members[1].status, MemberStatus::kOk);
  // TNEF: the 8.3 title when there is no long name; an attached message's own stream.
  members = WalkAll(test::MakeTnef("SHORT.EXE", "", "data"), "TNEF");
  EXPECT_EQ(Names(members), std::vector<std::string>{"SHORT.EXE"});
  members = WalkAll(test::MakeTnef("FORWARD", "", "", test::MakeTnef("A.EXE", "a long name.exe", Eicar())), "TNEF");
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0].name, "FORWARD");
  SignatureSet set;
  ParseModule(ModuleFormat::kNdb, "Eicar-Test-Signature:0:0:" + test::Hex(Eicar()) + "\n", set);
  MemorySource source(test::MakeTnef("FORWARD", "", "", test::MakeTnef("A.EXE", "a long name.exe", Eicar())));
  ScanSwitches switches;
  switches.archives = true;
  const ScanReport report = Engine(std::move(set)).Scan(source, switches);
  EXPECT_EQ(report.member, u"FORWARD \u00BB a long name.exe");
}

// Texts that begin with lines of the "Name: value" kind, or nearly, and are no mail.
TEST(MailContainers, OrdinaryTextsAreNotTakenForMail) {
  const char* texts[] = {
      "#include <stdio.h>\nint main(void) { return 0; }\n",
      "2026-01-01 10:00:00 INFO From: the scheduler\nSubject: nothing\n",
      "[General]\nFrom=me\nSubject=none\n",
      "HTTP/1.1 200 OK\r\nDate: Thu, 01 Jan 2026 10:00:00 GMT\r\nContent-Type: multipart/byteranges; boundary=x\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: example.org\r\nFrom: bot@example.org\r\nX-Forwarded-For: 10.0.0.1\r\n\r\n",
      "Host: example.org\r\nUser-Agent: curl/8.0\r\nDate: Thu, 01 Jan 2026 10:00:00 GMT\r\nX-Request-Id: 7\r\n\r\n",
      "Package: quellix\nVersion: 1.0\nMaintainer: A <a@example.org>\nDate: today\nDescription: x\n",
      "name: build\non: push\njobs:\n  test:\n    runs-on: debian\n",
      "From: the README\n\nThis text is about mail.\nSubject: not in the head\n",
      "Subject: notes\nTo: myself\nDate: Monday\n",
      "key: value\n  folded: no header in YAML\nFrom: x\nlist:\n - a\n",
      "From the start, this was a plain text.\nSubject: none\n",
      "{\"From\": \"a\", \"Subject\": \"b\"}\n",
      "From,To,Subject,Date\na,b,c,d\n",
      "begin\n  x := 1;\nend.\n",
      "beginning 644 of the story\n",
      "This file must be converted, said the note.\n",
  };
  for (const char* text : texts) {
    const ContainerReader* reader = RecogniseContainer(text);
    EXPECT_EQ(reader, nullptr) << text << " taken for " << (reader ? reader->name() : "");
    EXPECT_FALSE(LooksLikeMailHeader(text)) << text;
  }
}

}  // namespace
}  // namespace qws::scan

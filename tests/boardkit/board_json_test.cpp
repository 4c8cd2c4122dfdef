// Board descriptions read from JSON: the README's example as a whole board,
// every kind of field, the defaults, and the mistakes, each named.
#include "boardkit/board_json.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "boardkit/json_text.h"
#include "host/file_record.h"
#include "host/message_header.h"
#include "host/user_database.h"
#include "support/board_fixture.h"

namespace bf::boardkit {
namespace {

// The JSON example of the README's section on the board tool.
std::string ReadmeExample() {
  // Found from the path of this source file rather than the working directory, so the source tree
  // has to be present where the test runs. A file that cannot be read gives an empty string, and
  // with it an empty result.
  const std::filesystem::path readme = std::filesystem::path(__FILE__).parent_path() / "../../README.md";
  std::ifstream in(readme);
  std::ostringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  // The section is found first so that an earlier JSON block of the README is not taken. The three
  // results are checked together afterwards: a search that starts from npos finds nothing, and an
  // end computed from a failed start is thrown away before substr can use it.
  const std::size_t section = s.find("### The JSON description");
  const std::size_t start = s.find("```json\n", section);
  // 8 is the length of the opening mark with its line end, so the search for the closing mark
  // starts at the first byte of the JSON.
  const std::size_t end = s.find("```", start + 8);
  if (section == std::string::npos || start == std::string::npos || end == std::string::npos) return "";
  return s.substr(start + 8, end - start - 8);
}

// For descriptions that must be accepted. A refusal is recorded with the reader's own error, but
// the test goes on with the board as far as it was filled.
BoardDescription Read(const std::string& json) {
  BoardDescription board;
  std::string error;
  EXPECT_TRUE(ReadBoardDescription(json, board, error)) << error;
  return board;
}

// The counterpart of Read for descriptions that must be refused; should one be accepted, the JSON
// is printed and the error returned is whatever the reader left in it.
std::string ErrorOf(const std::string& json) {
  BoardDescription board;
  std::string error;
  EXPECT_FALSE(ReadBoardDescription(json, board, error)) << json;
  return error;
}

using BoardJsonTest = testing::BoardFixture;

// Takes the documented example all the way: from text to description, to files on the drive, and
// back through the verifier and the host layer. An edit to the README's example can therefore make
// this test fail.
TEST_F(BoardJsonTest, TheReadmeExampleMakesASoundBoardWhoseRequestTheHostFinds) {
  const std::string example = ReadmeExample();
  ASSERT_FALSE(example.empty()) << "no JSON example in the README";
  const BoardDescription board = Read(example);
  Create(board);
  const BoardVerification v = Verify();
  EXPECT_TRUE(v.Clean()) << Lines(v);

  host::HostContext& h = Host();
  EXPECT_EQ(h.makeWildConfig.SysopFirstName(), "Mara");
  EXPECT_EQ(h.usersDirectory, "C:\\WC\\USERS\\");
  host::UserRecord dave;
  ASSERT_TRUE(host::LoadUser(h, "Dave Hollis", dave));
  EXPECT_EQ(dave.Uploads(), 20);
  EXPECT_EQ(dave.LastCall(), host::CurrentHostDateTime({2024, 3, 4, 21, 15, 0, 0}));
  // value_or turns a missing file into size 0, so its absence shows as a plain mismatch with 3900.
  EXPECT_EQ(t.drive.dir.ReadFile("WC/FILES/GENERAL/NEWFILES.ZIP").value_or("").size(), 3900U);
  const MessageDescription& request = board.messageBases.at(0).messages.at(0);
  EXPECT_EQ(request.flags, host::kMessagePrivate | host::kMessagePosted);
  // Each line ends in a CR, so the empty line shows as a second CR in a row, and 1Ah closes the
  // text.
  EXPECT_EQ(request.text, "Please send this week's list.\r\rDave\r\x1A");
}

TEST_F(BoardJsonTest, FieldsOfEveryKind) {
  const BoardDescription board = Read(R"({
    "home": "",
    "host": {"networkType": 2, "crashProtection": 2, "filesDirectory": "D:\\FILES"},
    "conferences": [
      {},
      {"messageDirectory": "MSGS/", "storedNumber": 7, "highestGiven": 900, "statusWord": 3,
       "messages": [{"from": "A", "to": "B", "number": 40000, "flags": 5, "text": "x\r\u001a",
                     "received": {"day": 45000, "seconds": 60}, "posted": "2079-06-06"}]}
    ],
    "users": [{"name": "JO", "attachedFiles": false, "newMail": [0, 999], "birthDate": 12345,
               "kilobytesToday": -5, "from": "Z\u00fcrich \u2592"}],
    "files": [{"name": "A.TXT", "flags": ["free", "cd"], "size": -1, "contents": "hi", "onDisk": false}]
  })");
  // A home that is given but empty is kept as empty; only one left out becomes "WC", as the test
  // of the defaults shows.
  EXPECT_EQ(board.homeDirectory, "");
  EXPECT_EQ(board.flat.config.networkType, 2);
  EXPECT_EQ(board.flat.config.filesDirectory, "D:\\FILES");
  ASSERT_EQ(board.flat.conferences.size(), 2U);
  EXPECT_EQ(board.flat.conferences[0].messageDirectory, "");
  EXPECT_EQ(board.flat.conferences[1].storedNumber, 7);
  // Message bases are keyed by the conference's position in the list. The first conference names
  // no message directory, so it gets no entry at all, not an empty one.
  EXPECT_FALSE(board.messageBases.contains(0));
  const MessageBaseDescription& base = board.messageBases.at(1);
  EXPECT_EQ(base.highestGiven, 900);
  // The JSON calls this field statusWord; the description holds it as hostWord.
  EXPECT_EQ(base.hostWord, 3);
  const MessageDescription& m = base.messages.at(0);
  EXPECT_EQ(m.number, 40000);
  // Flags may be given as a number, taken as it stands, or as a list of names whose bits are
  // joined, as for the file below.
  EXPECT_EQ(m.flags, 5);
  // Text given whole is stored unchanged: no CR or 1Ah is added, unlike text given as lines.
  EXPECT_EQ(m.text, "x\r\x1A");
  EXPECT_EQ(m.received, (host::DateTime{45000, 60}));
  // Its day number is the largest a 16-bit word holds, which is why the mistakes below include a
  // date in 2080.
  EXPECT_EQ(m.posted.date, 65535);  // 6 June 2079, the last day
  const UserDescription& u = board.users.at(0);
  // A count also accepts a boolean: false becomes 0.
  EXPECT_EQ(u.attachedFiles, 0);
  EXPECT_EQ(u.newMail, (std::vector<int>{0, 999}));
  // A bare number is taken as the day number itself, with no calendar date to convert.
  EXPECT_EQ(u.birthDate, 12345);
  EXPECT_EQ(u.kilobytesToday, -5);
  // The escape for 81h ends before the r only because r is no hexadecimal digit; a letter from a
  // to f in its place would be read as part of it.
  EXPECT_EQ(u.from, "Z\x81rich \xB1");  // code page 437: u-umlaut 81h, medium shade B1h
  const FileDescription& f = board.files.at(0);
  EXPECT_EQ(f.flags, host::kFileFreeDownload | host::kFileOnCd);
  // The recorded size is kept apart from the contents: -1 stands here beside contents of two
  // bytes.
  EXPECT_EQ(f.recordedSize, -1);
  EXPECT_EQ(f.contents, "hi");
  EXPECT_FALSE(f.onDisk);
}

TEST_F(BoardJsonTest, WhatIsLeftOutKeepsTheDefaults) {
  const BoardDescription board = Read(R"({"files": [{"name": "F.ZIP", "contentsSize": 100}],
                                          "conferences": [{"messageDirectory": "M", "messages": [
                                            {"from": "A", "to": "B", "lines": []}]}]})");
  EXPECT_EQ(board.homeDirectory, "WC");
  ASSERT_EQ(board.tomCat.settings.size(), 1U);
  EXPECT_EQ(board.tomCat.settings[0].key, "ID");
  EXPECT_EQ(board.fileRecordLength, kDefaultFileRecordLength);
  EXPECT_EQ(board.files.at(0).area, 1);
  // contentsSize alone makes the reader supply contents of that many bytes.
  EXPECT_EQ(board.files.at(0).contents.size(), 100U);
  EXPECT_TRUE(board.files.at(0).onDisk);
  const MessageDescription& m = board.messageBases.at(0).messages.at(0);
  EXPECT_EQ(m.number, 0);  // the next number
  EXPECT_EQ(m.flags, host::kMessagePosted);
  // An empty list of lines still gives a text of one byte, the end mark.
  EXPECT_EQ(m.text, "\x1A");
}

TEST(BoardJsonMistakes, EachMistakeIsNamed) {
  // Each error is a fragment that the reported message must contain. The path in it counts list
  // entries from 0, so the second user is users[1]. Several cases sit just past a limit: 65536 for
  // a 16-bit count, second 86400 of a day that ends at 86399, 26 letters for a field of 25. The
  // number 72e900 is too large for a double, so the parser itself refuses it. A field name with
  // control characters is quoted and escaped, which keeps the message on one line.
  const struct {
    std::string json;
    std::string error;
  } cases[] = {
      {R"({"home": "WC",)", "not valid JSON"},
      {R"({"users": [{"name": "A", "uploads": 72e900}]})", "not valid JSON"},
      {R"([])", "the description: expected an object"},
      {R"({"usres": []})", "usres: unknown field"},
      {R"({"users": [{"na\r\nme\u001b[2J": 1}]})", R"(users[0]."na\r\nme\u001b[2J": unknown field)"},
      {R"({"users": [{"name": "A"}, {"name": "B", "uplods": 1}]})", "users[1].uplods: unknown field"},
      {R"({"users": [{"name": "A", "uploads": 65536}]})", "users[0].uploads: expected a whole number from 0 to 65535"},
      {R"({"users": [{"name": "A", "uploads": 1.5}]})", "users[0].uploads: expected a whole number"},
      {R"({"users": [{"name": "A", "downloadsToday": "3"}]})", "users[0].downloadsToday: expected a whole number"},
      {R"({"users": [{"uploads": 1}]})", "users[0].name: missing"},
      {R"({"users": [{"name": "ABCDEFGHIJKLMNOPQRSTUVWXYZ"}]})",
       "users[0].name: 26 characters, but the field holds 25"},
      {R"({"users": [{"name": "A", "from": "\u4e2d"}]})",
       "users[0].from: holds a character code page 437 does not have"},
      {R"({"users": [{"name": "A", "expiryDate": "2024-02-30x"}]})", "users[0].expiryDate: expected a date"},
      {R"({"users": [{"name": "A", "expiryDate": "2080-01-01"}]})", "users[0].expiryDate: expected a date"},
      {R"({"users": [{"name": "A", "lastCall": "2024-03-04 25:00"}]})", "users[0].lastCall: expected"},
      {R"({"users": [{"name": "A", "lastCall": {"day": 1, "seconds": 86400}}]})",
       "users[0].lastCall.seconds: expected a whole number from 0 to 86399"},
      {R"({"users": [{"name": "A", "newMail": [1000]}]})",
       "users[0].newMail[0]: expected a whole number from 0 to 999"},
      {R"({"users": {}})", "users: expected a list"},
      {R"({"files": [{"name": "F", "flags": ["free", "gone"]}]})", "files[0].flags[1]: expected one of free, password"},
      {R"({"files": [{"name": "F", "contents": "x", "contentsSize": 1}]})",
       "files[0].contentsSize: give either contents or contentsSize"},
      {R"({"files": [{"name": "F", "onDisk": 1}]})", "files[0].onDisk: expected true or false"},
      {R"({"fileRecordLength": 100})", "fileRecordLength: expected a whole number from 145 to 65520"},
      {R"({"profiles": [{"name": "P", "ratioHandling": "maybe"}]})",
       "profiles[0].ratioHandling: expected \"none\", \"warn\" or \"refuse\""},
      {R"({"profiles": [{"name": "P", "conferences": [0, 1001]}]})", "profiles[0].conferences[1]: expected"},
      {R"({"profiles": [{"name": "P", "conferences": 3}]})", "profiles[0].conferences: expected a list of numbers"},
      {R"({"tomcat": {"comments": "one"}})", "tomcat.comments: expected a list of strings"},
      {R"({"tomcat": {"comments": ["one", 2]}})", "tomcat.comments[1]: expected a string"},
      {R"({"conferences": [{"storedNumber": -1}]})", "conferences[0].storedNumber: expected a whole number from 0"},
      {R"({"fileAreas": [{"directories": ["A", "B", "C", "D", "E"]}]})",
       "fileAreas[0].directories: an area has at most 4 directory fields"},
      {R"({"conferences": [{"messages": [{"from": "A", "to": "B"}]}]})",
       "conferences[0].messageDirectory: missing, but the conference has messages"},
      {R"({"conferences": [{"messageDirectory": "M", "messages": [{"from": "A", "to": "B", "number": 0}]}]})",
       "conferences[0].messages[0].number: expected a whole number from 1 to 65535"},
      {R"({"conferences": [{"messageDirectory": "M", "messages": [{"from": "A", "to": "B", "lines": [], "text": ""}]}]})",
       "conferences[0].messages[0].text: give either lines or text"},
      {R"({"tomcat": {"settings": ["ID"]}})", "tomcat.settings[0]: expected \"KEY=value\""},
      {R"({"aliases": [{"target": "A.ZIP"}]})", "aliases[0].word: missing"},
      {R"({"host": {"boardName": "The Bramble Patch Bulletin Board"}})",
       "host.boardName: 32 characters, but the field holds 30"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // The second call of ErrorOf runs only when the check fails, to print the whole message beside
    // the fragment that was sought.
    EXPECT_NE(ErrorOf(c.json).find(c.error), std::string::npos) << ErrorOf(c.json);
  }
}

TEST(JsonText, CodePage437RoundTrips) {
  std::string all;
  // Built byte by byte so that the zero byte is in the string as well. Getting all 256 back shows
  // that no two bytes share a character.
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(Cp437FromUtf8(Utf8FromCp437(all)), all);
  // The code page also has pictures for these two values, a note and an arrow; using them would
  // lose the line ends and the end mark of message texts.
  EXPECT_EQ(Utf8FromCp437("\r\x1A"), "\r\x1A");    // control bytes stay themselves
  EXPECT_EQ(Cp437FromUtf8("\xC3"), std::nullopt);  // cut UTF-8
  // A decoder that merely joined the payload bits would accept these: they come to 63h, 0, 2Fh,
  // U+D800 and U+110000 in turn. The first three have shorter forms, and the last two are no
  // characters UTF-8 may carry.
  for (const char* malformed : {"\xC1\xA3", "\xC0\x80", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"}) {
    EXPECT_EQ(Cp437FromUtf8(malformed), std::nullopt) << malformed;  // over-long, a surrogate, beyond U+10FFFF
  }
  // This one is well-formed, yet it gives the same nullopt as malformed input, so the result alone
  // does not tell the two apart.
  EXPECT_EQ(Cp437FromUtf8("\xE2\x82\xAC"), std::nullopt);  // the euro sign has no byte
}

}  // namespace
}  // namespace bf::boardkit

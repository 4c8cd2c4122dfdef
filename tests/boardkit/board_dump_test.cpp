// The dumps of a board: JSON that decodes every record the way the host
// reads it, and that never shows a file's password.
#include "boardkit/board_dump.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "boardkit/sample_board.h"
#include "host/date_time.h"
#include "host/message_header.h"
#include "support/board_fixture.h"

namespace bf::boardkit {
namespace {

using Json = nlohmann::json;

// The sample board is written anew before each test, so the counts and values expected below are
// those of SampleBoard(); a change to the sample has to be followed here.
class BoardDumpTest : public testing::BoardFixture {
 protected:
  void SetUp() override { Create(SampleBoard()); }

  // The check on dump.ok does not stop the test, because a function that returns a value cannot
  // use ASSERT. A failed dump whose text is no JSON then makes parse throw, which gtest reports as
  // a failure too.
  Json Parsed(const BoardDump& dump) {
    EXPECT_TRUE(dump.ok) << dump.error;
    return Json::parse(dump.json);
  }

  // Returns a reference into list, so the caller keeps the parsed list in a variable of its own.
  // The first entry of that name wins, and an entry without a name counts as "".
  static const Json& Named(const Json& list, const std::string& name) {
    for (const Json& item : list) {
      if (item.value("name", "") == name) return item;
    }
    // Static, so that the returned reference outlives the call. Indexing this null by a field name
    // throws, which ends the test after the failure has been recorded.
    static const Json none;
    ADD_FAILURE() << "no " << name;
    return none;
  }
};

TEST_F(BoardDumpTest, UsersInKeyOrderWithTheirCountersDatesAndKeys) {
  const Json users = Parsed(DumpUsers(engine, Files()))["users"];
  ASSERT_EQ(users.size(), 12U);
  EXPECT_EQ(users[0]["name"], "ANNA BERG");  // BERG ANNA comes first in key order
  const Json& john = Named(users, "JOHN VAN DYKE");
  EXPECT_EQ(john["securityProfile"], "REGULAR");
  EXPECT_EQ(john["secondName"], "VANDYKE");
  EXPECT_EQ(john["attachedFiles"], 0);
  EXPECT_EQ(john["uploads"], 8);
  EXPECT_EQ(john["lastCall"]["text"], "03/04/2024 09:15pm");
  EXPECT_EQ(john["lastCall"]["iso"], "2024-03-04");
  // 21 hours and 15 minutes make 76500 seconds since midnight, the same moment as 09:15pm in the
  // text.
  EXPECT_EQ(john["lastCall"]["seconds"], 21 * 3600 + 15 * 60);
  EXPECT_EQ(john["expiryDate"]["day"], host::CurrentHostDateTime({2025, 12, 31, 0, 0, 0, 0}).date);
  EXPECT_EQ(john["keys"].size(), 4U);
  EXPECT_TRUE(Named(users, "ANNA BERG")["keys"][3].is_null());  // no second name, no key 4
  EXPECT_EQ(Named(users, "ANNA BERG")["newMail"], Json::array({0}));
  EXPECT_EQ(Named(users, "ANNA BERG")["kilobytesToday"], 2040);
}

TEST_F(BoardDumpTest, FilesWithTheirFlagsAndPlaceButNeverThePassword) {
  const BoardDump dump = DumpFiles(engine, Files());
  // The raw text is searched before parsing, so the password would be noticed in whatever field it
  // turned up.
  EXPECT_EQ(dump.json.find("OPENSESAME"), std::string::npos);
  const Json files = Parsed(dump)["files"];
  ASSERT_EQ(files.size(), 16U);
  const Json& secret = Named(files, "SECRET.ZIP");
  EXPECT_TRUE(secret["hasPassword"].get<bool>());
  EXPECT_EQ(secret["flagNames"], Json::array({"password"}));
  EXPECT_FALSE(Named(files, "UTILS.ZIP")["hasPassword"].get<bool>());
  EXPECT_EQ(Named(files, "OLDTOOLS.ZIP")["onDisk"], "C:\\WC\\FILES\\OLDUTILS\\OLDTOOLS.ZIP");
  // The file has a record but no place on disk; its recorded size, 10000, is reported all the
  // same.
  EXPECT_TRUE(Named(files, "MISSING.ZIP")["onDisk"].is_null());
  EXPECT_EQ(Named(files, "MISSING.ZIP")["size"], 10000);
  EXPECT_EQ(Named(files, "BRAMBLE.ZIP")["sizeKilobytes"], 12);
  // The two names differ only in their last letter and give one key, so a key alone does not tell
  // files apart.
  EXPECT_EQ(Named(files, "CATALOG1.ARC")["key"], Named(files, "CATALOG1.ARJ")["key"]);
  EXPECT_EQ(Named(files, "CDGAMES.ZIP")["flags"], host::kFileOnCd);
}

TEST_F(BoardDumpTest, ConferencesWithTheirBasesAndWaitingRequests) {
  const Json conferences = Parsed(DumpConferences(engine, Files()))["conferences"];
  ASSERT_EQ(conferences.size(), 3U);
  EXPECT_EQ(conferences[1]["messageBase"], "C:\\WC\\MSGS\\MSG001");
  EXPECT_EQ(conferences[1]["maxMessages"], 200);
  // 40001 is above 32767: read as a signed 16-bit number it would come out as -25535.
  EXPECT_EQ(conferences[1]["status"]["lowest"], 40001);
  EXPECT_EQ(conferences[1]["pendingRequests"], 20);
  EXPECT_EQ(conferences[0]["pendingRequests"], 5);  // one of six was received
  EXPECT_TRUE(conferences[0]["scannedByFileReq"].get<bool>());
  EXPECT_FALSE(conferences[2]["scannedByFileReq"].get<bool>());
}

TEST_F(BoardDumpTest, MessagesWithTheirTextAsStoredAndAsLines) {
  const Json dump = Parsed(DumpMessages(engine, Files(), 0));
  const Json& messages = dump["messages"];
  ASSERT_EQ(messages.size(), 9U);
  const Json& welcome = messages[0];
  EXPECT_EQ(welcome["number"], 1);
  EXPECT_EQ(welcome["from"], "MARA QUILL");
  EXPECT_EQ(welcome["flagNames"], Json::array({"posted", "protected"}));
  EXPECT_EQ(welcome["lines"][0], "Welcome, everyone.");
  EXPECT_EQ(welcome["lines"].size(), 6U);
  const std::string text = welcome["text"];
  EXPECT_EQ(text.back(), '\x1A');
  // The closing 1Ah byte counts as text. size() counts UTF-8 bytes, so this comparison needs a
  // message whose characters take one byte each.
  EXPECT_EQ(welcome["textLength"], text.size());
  EXPECT_EQ(welcome["storedLength"], host::MessageHeader::kSize + text.size());
  const Json& received = messages[2];  // number 3, answered by an earlier run
  EXPECT_EQ(received["number"], 3);
  EXPECT_EQ(received["received"]["iso"], "2024-03-02");

  const BoardDump none = DumpMessages(engine, Files(), 5);
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.error, "conference 5 has no message base in CONFDESC.DAT");
}

}  // namespace
}  // namespace bf::boardkit

// The built bramblefish-board as a sysop runs it: creating the sample board
// and boards from JSON, dumping them, and verifying sound and damaged ones.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace bf {
namespace {

using test::ProgramOptions;
using test::ProgramResult;

class BoardToolTest : public ::testing::Test {
 protected:
  static std::string Binary() {
    const char* dir = std::getenv("BF_BINARY_DIR");
    return std::string(dir ? dir : ".") + "/tools/bramblefish-board";
  }

  // The tool with these arguments and C: mapped to the temporary directory
  // (unless mapped is false).
  ProgramResult Run(std::vector<std::string> arguments, bool mapped = true) {
    ProgramOptions options;
    options.arguments = std::move(arguments);
    if (mapped) options.environment.push_back("BRAMBLEFISH_DRIVE_C=" + dir.path());
    options.timeout = std::chrono::seconds(120);
    return test::RunProgram(Binary(), options);
  }

  std::string Home() const { return dir.PathOf("WC"); }

  void CreateSample() {
    const ProgramResult created = Run({"create", "--sample", dir.path()});
    ASSERT_EQ(created.exitStatus, 0) << created.errors;
  }

  // Changes the bytes of a board file (its path below the directory).
  void Patch(std::string_view below, std::size_t at, std::initializer_list<std::uint8_t> bytes) {
    std::string file = dir.ReadFile(below).value_or("");
    ASSERT_LE(at + bytes.size(), file.size());
    for (const std::uint8_t b : bytes) file[at++] = static_cast<char>(b);
    dir.WriteFile(below, file);
  }

  test::TempDir dir;
};

TEST_F(BoardToolTest, TheSampleBoardIsCreatedWithItsRunInstructionsAndVerifiesSound) {
  const ProgramResult created = Run({"create", "--sample", dir.path()});
  ASSERT_EQ(created.exitStatus, 0) << created.errors;
  EXPECT_NE(created.output.find("  export BRAMBLEFISH_DRIVE_C=" + dir.path() + "\n"), std::string::npos);
  EXPECT_NE(created.output.find("  export HOMEPATH='C:\\WC\\'\n"), std::string::npos);
  EXPECT_NE(created.output.find("conference 1 #40011  ANNA BERG: \"BRAMBLE.ZIP\"  -> above daily limit"),
            std::string::npos)
      << created.output;
  EXPECT_TRUE(dir.Exists("WC/MAKEWILD.DAT"));

  // The home directory named natively and as HOMEPATH names it.
  for (const std::string& home : {Home(), std::string("C:\\WC\\")}) {
    const ProgramResult verified = Run({"verify", home});
    EXPECT_EQ(verified.exitStatus, 0) << verified.output << verified.errors;
    EXPECT_NE(verified.output.find("checked C:\\WC\\MSGS\\MSG001: 20 messages\n"), std::string::npos)
        << verified.output;
    EXPECT_NE(verified.output.find("The board is sound: no finding.\n"), std::string::npos);
  }
}

TEST_F(BoardToolTest, VerifyPrintsEveryFindingOfADamagedBoard) {
  CreateSample();
  // Conference 0's status record claims 99 active messages; the file
  // database's root page claims 63 items.
  Patch("WC/MSGS/MSG000.DAT", 512 + 8, {99, 0});
  const std::string index = dir.ReadFile("WC/FILES/ALLFILES.IX").value_or("");
  const auto root = static_cast<std::size_t>(LoadI32(AsBytes(index), 16));
  Patch("WC/FILES/ALLFILES.IX", root * (6 + 62 * 17), {63, 0});
  const ProgramResult verified = Run({"verify", Home()});
  EXPECT_EQ(verified.exitStatus, 1);
  EXPECT_NE(verified.output.find("C:\\WC\\MSGS\\MSG000: status record: 99 active messages, the indexes give 9\n"),
            std::string::npos)
      << verified.output;
  EXPECT_NE(verified.output.find("C:\\WC\\FILES\\ALLFILES: key 1 page " + std::to_string(root) + ":"),
            std::string::npos)
      << verified.output;
  EXPECT_NE(verified.output.find("findings (4 errors, 0 warnings).\n"), std::string::npos) << verified.output;
}

// A change cut short after its journal reached the disk: verify says the
// data set needs a rollback and which command makes it, and writes
// nothing; recover rolls it back and says what it replayed; the board is
// then sound.
TEST_F(BoardToolTest, AJournalLeftBehindIsNamedByVerifyAndRolledBackByRecover) {
  CreateSample();
  const std::string data = dir.ReadFile("WC/USERS/ALLUSERS.DAT").value();
  // The journal: the DataFile header as it was (tag 1000, file 0, the
  // 21-byte header and 5 bytes, link -2); then the header changed on disk.
  std::string journal(1, '\0');
  journal += std::string("\xE8\x03\x00\x00", 4) + data.substr(0, 21) + std::string(5, '\0') + "\xFE\xFF\xFF\xFF";
  dir.WriteFile("WC/USERS/ALLUSERS.DIA", journal);
  Patch("WC/USERS/ALLUSERS.DAT", 8, {0x7F});  // the high-water mark

  const std::string changed = dir.ReadFile("WC/USERS/ALLUSERS.DAT").value();
  const ProgramResult verified = Run({"verify", Home()});
  EXPECT_EQ(verified.exitStatus, 1);
  EXPECT_NE(verified.output.find("must be rolled back first; run bramblefish-board recover"), std::string::npos)
      << verified.output;
  EXPECT_EQ(dir.ReadFile("WC/USERS/ALLUSERS.DAT").value(), changed) << "verify wrote";
  EXPECT_EQ(dir.ReadFile("WC/USERS/ALLUSERS.DIA").value(), journal) << "verify wrote";

  const ProgramResult recovered = Run({"recover", Home()});
  EXPECT_EQ(recovered.exitStatus, 0) << recovered.errors;
  EXPECT_NE(recovered.output.find("ALLUSERS: rolled back (35-byte journal: 0 pages, 1 headers written back)"),
            std::string::npos)
      << recovered.output;
  EXPECT_EQ(dir.ReadFile("WC/USERS/ALLUSERS.DAT").value(), data);
  EXPECT_EQ(Run({"verify", Home()}).exitStatus, 0);
  const ProgramResult again = Run({"recover", Home()});
  EXPECT_EQ(again.exitStatus, 0);
  EXPECT_EQ(again.output, "No journal to roll back.\n");

  // A journal that cannot be replayed: recover says so and writes nothing.
  const std::string bad("\0\x07\x00\x00\x00", 5);  // a page record of key 0
  dir.WriteFile("WC/USERS/ALLUSERS.DIA", bad);
  const ProgramResult refused = Run({"recover", Home()});
  EXPECT_EQ(refused.exitStatus, 3);
  EXPECT_NE(refused.output.find(", engine code 10180); nothing of it was written"), std::string::npos)
      << refused.output;
  EXPECT_EQ(dir.ReadFile("WC/USERS/ALLUSERS.DIA").value(), bad);
  EXPECT_EQ(dir.ReadFile("WC/USERS/ALLUSERS.DAT").value(), data);
}

// A copy left in the attachment directory with no message naming it (a run
// cut short between the copy and its reply) is a warning of verify, and
// repair removes it; the copies the replies name stay.
TEST_F(BoardToolTest, AnAttachmentCopyNoMessageNamesIsReportedAndRemoved) {
  CreateSample();
  const ProgramResult served = test::RunBramblefishOn(dir.path());
  ASSERT_EQ(served.exitStatus, 0) << served.errors;
  std::vector<std::string> replyCopies;
  for (const auto& entry : std::filesystem::directory_iterator(dir.PathOf("WC/ATTACH")))
    replyCopies.push_back(entry.path().filename().string());
  ASSERT_FALSE(replyCopies.empty()) << "the run sent files";
  dir.WriteFile("WC/ATTACH/0000FFFF", "left behind");

  const ProgramResult verified = Run({"verify", "C:\\WC\\"});
  EXPECT_EQ(verified.exitStatus, 1) << verified.output;
  EXPECT_NE(verified.output.find("C:\\WC\\ATTACH\\0000FFFF: warning: an attachment copy no message names\n"),
            std::string::npos)
      << verified.output;
  EXPECT_NE(verified.output.find("1 findings (0 errors, 1 warnings).\n"), std::string::npos) << verified.output;

  const ProgramResult repaired = Run({"repair", "C:\\WC\\"});
  EXPECT_EQ(repaired.exitStatus, 0) << repaired.output << repaired.errors;
  EXPECT_NE(repaired.output.find("C:\\WC\\ATTACH\\0000FFFF: removed (an attachment copy no message names)\n"),
            std::string::npos)
      << repaired.output;
  EXPECT_FALSE(dir.Exists("WC/ATTACH/0000FFFF"));
  for (const std::string& copy : replyCopies) EXPECT_TRUE(dir.Exists("WC/ATTACH/" + copy)) << copy;
  const ProgramResult clean = Run({"verify", "C:\\WC\\"});
  EXPECT_EQ(clean.exitStatus, 0) << clean.output;
}

TEST_F(BoardToolTest, DumpsAreJson) {
  CreateSample();
  const ProgramResult users = Run({"dump", Home(), "users"});
  ASSERT_EQ(users.exitStatus, 0) << users.errors;
  EXPECT_EQ(nlohmann::json::parse(users.output)["users"].size(), 12U);
  const ProgramResult messages = Run({"dump", Home(), "messages", "1"});
  ASSERT_EQ(messages.exitStatus, 0) << messages.errors;
  const nlohmann::json dump = nlohmann::json::parse(messages.output);
  EXPECT_EQ(dump["messages"].size(), 20U);
  EXPECT_EQ(dump["messages"][0]["subject"], "UTILS.ZIP");
  const ProgramResult files = Run({"dump", Home(), "files"});
  ASSERT_EQ(files.exitStatus, 0) << files.errors;
  EXPECT_EQ(files.output.find("OPENSESAME"), std::string::npos);
  EXPECT_EQ(Run({"dump", Home(), "conferences"}).exitStatus, 0);

  // The board's C:\ paths need the mapping bramblefish needs.
  const ProgramResult unmapped = Run({"dump", Home(), "users"}, /*mapped=*/false);
  EXPECT_EQ(unmapped.exitStatus, 3);
  EXPECT_NE(unmapped.errors.find("which no BRAMBLEFISH_DRIVE_C maps"), std::string::npos) << unmapped.errors;
}

TEST_F(BoardToolTest, ABoardFromJsonWithNativePaths) {
  dir.WriteFile("board.json", R"({
    "home": "B",
    "profiles": [{"name": "FILEREQ", "conferences": [0], "fileAreas": [1]}],
    "conferences": [{"messageDirectory": "B/M", "messages": [
      {"from": "ANN", "to": "FILE REQUEST", "subject": "A.ZIP", "lines": ["please"]}]}],
    "fileAreas": [{"directories": ["B/F"]}],
    "users": [{"name": "ANN"}],
    "files": [{"name": "A.ZIP", "contents": "hello"}]
  })");
  const ProgramResult created = Run({"create", "--native-paths", dir.PathOf("board.json"), dir.PathOf("x")}, false);
  ASSERT_EQ(created.exitStatus, 0) << created.errors;
  EXPECT_NE(created.output.find("  export HOMEPATH=" + dir.PathOf("x/B/") + "\n"), std::string::npos) << created.output;
  EXPECT_EQ(dir.ReadFile("x/B/F/A.ZIP"), "hello");
  const ProgramResult verified = Run({"verify", dir.PathOf("x/B")}, false);
  EXPECT_EQ(verified.exitStatus, 0) << verified.output;
}

TEST_F(BoardToolTest, MistakesEndWithAMessageAndTheirExitStatus) {
  dir.WriteFile("bad.json", R"({"users": [{"name": "ANN", "uplods": 3}]})");
  const std::string longDir = dir.PathOf(std::string(40, 'd'));
  const struct {
    std::vector<std::string> arguments;
    int exitStatus;
    std::string error;
  } cases[] = {
      {{"create", dir.PathOf("bad.json"), dir.PathOf("b")}, 2, "bad.json: users[0].uplods: unknown field"},
      {{"create", dir.PathOf("missing.json"), dir.PathOf("b")},
       3,
       "bramblefish-board: cannot read the description " + dir.PathOf("missing.json") + ": it does not exist\n"},
      {{"create", "--sample", "--native-paths", longDir}, 3, "choose a shorter DIR, or leave out --native-paths"},
      // The path tried, with one kind of separator, and the reason in words.
      {{"verify", dir.PathOf("nowhere")},
       3,
       "bramblefish-board: cannot read the board's configuration " + dir.PathOf("nowhere") +
           "/MAKEWILD.DAT: path not found (a directory is missing) (engine code 9900, DOS error 3)"},
      {{"verify", "D:\\WC\\"},
       3,
       "D:\\WC\\MAKEWILD.DAT: drive D: is not mapped: set BRAMBLEFISH_DRIVE_D to the directory it stands for"},
      {{"dump", dir.PathOf("nowhere"), "messages", "1001"}, 2, "a number from 0 to 1000"},
      // A usage error says what is wrong, then gives the commands.
      {{"dump", dir.PathOf("nowhere"), "user"},
       2,
       "bramblefish-board: dump: no records named 'user' (dump users, files, conferences or messages N)\nUsage:\n"},
      {{"dump", dir.PathOf("nowhere")}, 2, "bramblefish-board: dump needs what to dump after HOME: "},
      {{"dump", dir.PathOf("nowhere"), "messages"},
       2,
       "bramblefish-board: dump messages needs the conference number N"},
      {{"verify"}, 2, "bramblefish-board: verify needs the board's home directory: verify HOME\n"},
      {{"create", "--sample"},
       2,
       "bramblefish-board: create --sample needs the directory DIR to create the board in\n"},
      {{"create", "--bogus", "x"}, 2, "bramblefish-board: create: unknown option '--bogus'\n"},
      {{"frobnicate"}, 2, "bramblefish-board: unknown command 'frobnicate'\nUsage:\n"},
      {{}, 2, "bramblefish-board: no command given\nUsage:\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "(none)"
                                     : c.arguments[0] + " " + (c.arguments.size() > 1 ? c.arguments[1] : ""));
    const ProgramResult result = Run(c.arguments);
    EXPECT_EQ(result.exitStatus, c.exitStatus) << result.errors;
    EXPECT_NE(result.errors.find(c.error), std::string::npos) << result.errors;
    EXPECT_EQ(result.output, "");
  }
  EXPECT_FALSE(dir.Exists("b/WC"));
  const ProgramResult help = Run({"--help"});
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_NE(help.output.find("bramblefish-board verify HOME"), std::string::npos);
  for (const char* version : {"--version", "-V"}) {
    const ProgramResult shown = Run({version});
    EXPECT_EQ(shown.exitStatus, 0);
    EXPECT_EQ(shown.output, "bramblefish-board 1.0 (Bramblefish v1.0)\n");
  }
}

// create converts what the host converts (names to upper case) and says
// so; a control byte in a name is shown as its glyph, never raw; the board
// then verifies clean. A stored password without the password flag is a
// warning of verify, naming the file, never the password.
TEST_F(BoardToolTest, CreateWritesWhatVerifyAcceptsAndVerifyWarnsOfAnUnflaggedPassword) {
  dir.WriteFile("board.json", R"({
    "home": "B",
    "profiles": [{"name": "FILEREQ", "conferences": [0], "fileAreas": [1]}],
    "conferences": [{"messageDirectory": "B/M"}],
    "fileAreas": [{"directories": ["B/F"]}],
    "users": [{"name": "ann \u001b[2Jsmith"}],
    "files": [{"name": "a.zip", "contents": "hello", "password": "OPENSESAME"}]
  })");
  const ProgramResult created = Run({"create", dir.PathOf("board.json"), dir.path()});
  ASSERT_EQ(created.exitStatus, 0) << created.errors;
  EXPECT_NE(created.output.find("Stored users[0].name: \"ann ←[2Jsmith\" stored as \"ANN ←[2JSMITH\""),
            std::string::npos)
      << created.output;
  EXPECT_NE(created.output.find("Stored files[0].name: \"a.zip\" stored as \"A.ZIP\""), std::string::npos);
  EXPECT_EQ(created.output.find('\x1b'), std::string::npos);

  const ProgramResult verified = Run({"verify", "C:\\B\\"});
  EXPECT_EQ(verified.exitStatus, 1) << verified.output;
  EXPECT_NE(verified.output.find("C:\\B\\ALLFILES: warning: file A.ZIP (record 1): it has a stored password but "
                                 "not the password flag, so it is sent to anyone who asks\n"),
            std::string::npos)
      << verified.output;
  EXPECT_NE(verified.output.find("1 findings (0 errors, 1 warnings).\n"), std::string::npos) << verified.output;
  EXPECT_EQ(verified.output.find("OPENSESAME"), std::string::npos);
  EXPECT_EQ(verified.output.find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace bf

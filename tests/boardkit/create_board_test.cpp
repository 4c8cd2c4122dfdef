// Whole boards written by CreateBoard: where their paths point, what the
// host layer reads back from them, and the descriptions refused before
// anything is written.
#include "boardkit/create_board.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "boardkit/board_reader.h"
#include "boardkit/sample_board.h"
#include "boardkit/verify_board.h"
#include "host/conference_desc.h"
#include "host/file_area.h"
#include "host/file_database.h"
#include "host/host_config.h"
#include "host/security_level.h"
#include "host/upper_case.h"
#include "support/board_fixture.h"

namespace bf::boardkit {
namespace {

using testing::BoardFixture;
using testing::kRoot;

TEST(PlacePath, RelativePathsGoBelowTheRootInItsSeparators) {
  // Placed is the result of PlacePath, directory that of PlaceDirectory, which also closes the
  // path with a separator. The root decides which separator is used, and a path with its own drive
  // or leading slash leaves the root aside. A bare "D:" gets no backslash, since that would turn
  // the drive's current directory into its root. An empty path gives the root as a path but stays
  // empty as a directory, so an unset directory remains unset.
  const struct {
    std::string root, path, placed, directory;
  } cases[] = {
      {"C:\\", "WC\\MSGS", "C:\\WC\\MSGS", "C:\\WC\\MSGS\\"},
      {"C:\\", "WC/MSGS/", "C:\\WC\\MSGS\\", "C:\\WC\\MSGS\\"},
      {"/srv/bbs/", "WC\\MSGS", "/srv/bbs/WC/MSGS", "/srv/bbs/WC/MSGS/"},
      {"/srv/bbs", "WC", "/srv/bbs/WC", "/srv/bbs/WC/"},
      {"C:\\", "D:\\FILES", "D:\\FILES", "D:\\FILES\\"},
      {"C:\\", "D:", "D:", "D:"},
      {"/srv/bbs/", "/opt/files", "/opt/files", "/opt/files/"},
      {"C:\\", "", "C:\\", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root + " + " + c.path);
    EXPECT_EQ(PlacePath(c.root, c.path), c.placed);
    EXPECT_EQ(PlaceDirectory(c.root, c.path), c.directory);
  }
  // Each entry is placed on its own, and the empty one between the semicolons is dropped rather
  // than turned into the root.
  EXPECT_EQ(PlaceDirectoryList("C:\\", "A;;B\\"), "C:\\A\\;C:\\B\\");
  EXPECT_EQ(SplitDirectoryList(";A;;B;"), (std::vector<std::string>{"A", "B"}));
}

using CreateBoardTest = BoardFixture;

TEST_F(CreateBoardTest, TheHostReadsTheBoardBack) {
  const BoardDescription board = SampleBoard();
  Create(board);
  host::HostContext& h = Host();
  // The description's relative directories have become full paths closed by a backslash.
  EXPECT_EQ(h.filesDirectory, "C:\\WC\\FILES\\");
  EXPECT_EQ(h.attachDirectory, "C:\\WC\\ATTACH\\");
  EXPECT_TRUE(t.drive.dir.Exists("WC/ATTACH"));

  host::ConferenceDescRecord conference;
  ASSERT_TRUE(host::ReadConferenceDesc(h, 1, conference));
  EXPECT_EQ(conference.MessageDirectory(), "C:\\WC\\MSGS\\");
  EXPECT_EQ(conference.MaxMessages(), 200);
  // Conferences can share a directory, because the number in the file name keeps their message
  // bases apart.
  EXPECT_TRUE(t.drive.dir.Exists("WC/MSGS/MSG002.DAT"));

  host::FileAreaRecord area;
  ASSERT_TRUE(host::ReadFileArea(h, 2, area));
  // Areas are numbered from 1 and their fields from 0, so this is directoryFields[1] of
  // fileAreas[1]. One field holds both directories, parted by a semicolon.
  EXPECT_EQ(area.DirectoryField(1), "C:\\WC\\FILES\\UTILS2\\;C:\\WC\\FILES\\OLDUTILS\\");
  host::SecurityLevelRecord fileRequest;
  ASSERT_TRUE(host::FindSecurityLevel(h, "FILEREQ", fileRequest));
  EXPECT_TRUE(fileRequest.ConferenceAccess(1));
  EXPECT_FALSE(fileRequest.ConferenceAccess(2));
  EXPECT_EQ(t.drive.dir.ReadFile("WC/BRAMBIX.XRF"), "NEWFILES.ZIP,NEWFILES\r\n");

  // Every file on disk holds its contents; the one not on disk is absent.
  for (const FileDescription& f : board.files) {
    SCOPED_TRACE(f.name);
    std::string path;
    // A file marked as not on disk must not be found, so the result is compared with the flag
    // instead of being expected true.
    EXPECT_EQ(host::LocateFile(h, f.name, path), f.onDisk);
    if (f.onDisk) {
      std::string below = path.substr(3);  // the path below C:\ .
      std::ranges::replace(below, '\\', '/');
      // Compared inside EXPECT_TRUE, so a mismatch prints the path and not the whole contents of
      // the file.
      EXPECT_TRUE(t.drive.dir.ReadFile(below) == f.contents) << path;
    }
  }
}

TEST_F(CreateBoardTest, ABoardWithNativePathsNeedsNoDriveMapping) {
  const std::string root = t.drive.dir.path() + "/";
  // Native paths are long: the sample's two-directory list would not fit
  // its 67-character field below a temporary directory.
  BoardDescription board = SampleBoard();
  // OLDUTILS is the directory to keep, because OLDTOOLS.ZIP is looked for in it below.
  board.fileAreas[1].directoryFields[1] = "WC\\FILES\\OLDUTILS";
  const BoardCreation created = CreateBoard(engine, board, root);
  ASSERT_TRUE(created.ok) << created.error;
  EXPECT_EQ(created.homePath, root + "WC/");
  // With the mapping of drive C gone, the reads that follow can succeed only through native paths.
  // HOMEPATH has to name the new board before ReadHostConfig is called.
  t.drive.environment.Unset("BRAMBLEFISH_DRIVE_C");
  t.drive.environment.Set("HOMEPATH", created.homePath);
  ASSERT_TRUE(host::ReadHostConfig(host));
  EXPECT_EQ(host.usersDirectory, root + "WC/USERS/");
  std::string path;
  EXPECT_TRUE(host::LocateFile(host, "OLDTOOLS.ZIP", path));
  EXPECT_EQ(path, root + "WC/FILES/OLDUTILS/OLDTOOLS.ZIP");
  BoardFiles files;
  std::string error;
  ASSERT_TRUE(ReadBoardFiles(engine, created.homePath, files, error)) << error;
  const BoardVerification v = VerifyBoard(engine, files);
  EXPECT_TRUE(v.Clean()) << Lines(v);
}

TEST_F(CreateBoardTest, DescriptionsThatCannotBeWrittenAsTheySayAreRefused) {
  // With "C:\" in front and a backslash behind, 64 letters make 68 characters, one more than the
  // 67 a directory field holds.
  const std::string tooLong(64, 'D');
  // Each row changes one thing in a sound sample board and gives a fragment of the error expected
  // for it. The row with bramble.zip relies on names being compared without regard to case: it
  // meets BRAMBLE.ZIP in the same directory.
  const struct {
    std::string what;
    std::function<void(BoardDescription&)> change;
    std::string error;
  } cases[] = {
      {"a directory too long for its field", [&](BoardDescription& b) { b.flat.config.usersDirectory = tooLong; },
       "the users directory: C:\\" + tooLong + "\\ is longer than the 67 characters its field holds"},
      {"a home path too long for HOMEPATH", [&](BoardDescription& b) { b.homeDirectory = tooLong + "XXXXXXX"; },
       "the home directory: "},
      {"a file area list too long", [&](BoardDescription& b) { b.fileAreas[1].directoryFields[1] += ";" + tooLong; },
       "file area 2's directories: "},
      {"a file name that is no 8.3 name", [](BoardDescription& b) { b.files[0].name = "..\\X.ZIP"; },
       "files[0].name: \"..\\X.ZIP\" is not a plain 8.3 file name"},
      {"a caller without a name", [](BoardDescription& b) { b.users[2].name.clear(); }, "users[2].name: empty"},
      {"no FILEREQ profile",
       [](BoardDescription& b) { std::erase_if(b.flat.profiles, [](const auto& p) { return p.name == "FILEREQ"; }); },
       "profiles: no FILEREQ profile"},
      {"FILEREQ scans a conference without a directory",
       [](BoardDescription& b) {
         for (auto& p : b.flat.profiles) {
           // 900 is a conference the sample gives no message directory, so the profile now points
           // at one that cannot be scanned.
           if (p.name == "FILEREQ") p.conferences.push_back(900);
         }
       },
       "profiles: FILEREQ scans conference 900, which has no message directory"},
      {"a file in an area that does not exist", [](BoardDescription& b) { b.files[0].area = 9; },
       "file BRAMBLE.ZIP: area 9 has no directory to hold it"},
      {"two files at one place", [](BoardDescription& b) { b.files[1].name = "bramble.zip"; },
       "two files of the board lie at C:\\WC\\FILES\\GENERAL\\"},
      {"messages for a conference without a directory",
       [](BoardDescription& b) { b.messageBases[7].messages.push_back({}); },
       "conference 7 has messages but no message directory"},
      {"two messages with one number",
       [](BoardDescription& b) { b.messageBases[0].messages[1].number = b.messageBases[0].messages[0].number; },
       "cannot write C:\\WC\\MSGS\\MSG000: two messages share a number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new sample for each row, so that changes do not add up.
    BoardDescription board = SampleBoard();
    c.change(board);
    const BoardCreation created = CreateBoard(engine, board, kRoot);
    EXPECT_FALSE(created.ok);
    EXPECT_NE(created.error.find(c.error), std::string::npos) << created.error;
    // Refused before anything is written, but for the numbers, which only
    // the message base's index finds out.
    if (c.what != "two messages with one number") {
      // The drive is shared by the rows, and the row with the shared message number leaves a WC
      // directory behind. It has to stay last, or this check would fail for the rows after it.
      EXPECT_FALSE(t.drive.dir.Exists("WC"));
    }
  }
}

// Names the host keeps in upper case are stored so, and each change is
// said; the board then verifies clean (no name the host never finds).
TEST_F(CreateBoardTest, LowerCaseNamesAreStoredAsTheHostKeepsThem) {
  BoardDescription board = SampleBoard();
  board.users[0].name = "dave hollis";
  board.files[0].name = "bramble.zip";
  // Makes sure that the profile's name needs converting: a name already in upper case is replaced
  // by "normal", while one with lower-case letters can stay. Either way the third conversion is
  // reported.
  board.flat.profiles[0].name = host::UpperCase(board.flat.profiles[0].name) == board.flat.profiles[0].name
                                    ? "normal"
                                    : board.flat.profiles[0].name;
  const BoardCreation created = CreateBoard(engine, board, kRoot);
  ASSERT_TRUE(created.ok) << created.error;
  ASSERT_EQ(created.conversions.size(), 3U);
  EXPECT_EQ(created.conversions[0],
            "users[0].name: \"dave hollis\" stored as \"DAVE HOLLIS\" (the host compares these names in upper case)");
  // rfind from position 0 can match only at the start, so this tests the beginning of the message
  // and leaves the reason after it open.
  EXPECT_EQ(created.conversions[1].rfind("files[0].name: \"bramble.zip\" stored as \"BRAMBLE.ZIP\"", 0), 0U);
  EXPECT_EQ(created.conversions[2].rfind("profiles[0].name: ", 0), 0U);
  BoardFiles files;
  std::string error;
  ASSERT_TRUE(ReadBoardFiles(engine, "C:\\WC\\", files, error)) << error;
  const BoardVerification v = VerifyBoard(engine, files);
  // The first finding is printed only if there is one, since a verification can also fail to be
  // clean without giving any to index.
  EXPECT_TRUE(v.Clean()) << (v.findings.empty() ? "" : v.findings[0].Line());
}

TEST_F(CreateBoardTest, AFileInTheWayOfADirectoryIsReported) {
  // A plain file takes the name of the home directory, so the directory cannot be made and the DOS
  // error has to reach the caller in words.
  t.drive.dir.WriteFile("WC", "not a directory");
  const BoardCreation created = CreateBoard(engine, SampleBoard(), kRoot);
  EXPECT_FALSE(created.ok);
  EXPECT_EQ(created.error, "cannot make the directory C:\\WC\\ (access denied (DOS error 5))");
}

}  // namespace
}  // namespace bf::boardkit

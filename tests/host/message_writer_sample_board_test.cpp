// Replies posted by the hundred into the sample board, through the host
// layer as the program sets it up (HOMEPATH, MAKEWILD.DAT), and the board
// verified afterwards as the board tool verifies it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "boardkit/board_reader.h"
#include "boardkit/create_board.h"
#include "boardkit/sample_board.h"
#include "boardkit/verify_board.h"
#include "host/host_config.h"
#include "host/message_writer.h"
#include "support/host_fixture.h"
#include "support/message_bases.h"

namespace bf::host {
namespace {

const std::string kTag = " \xFE This message was sent with Bramblefish v1.0";

class SampleBoardPostingTest : public testing::HostFixture {
 protected:
  void SetUp() override {
    const boardkit::BoardCreation created = boardkit::CreateBoard(engine, boardkit::SampleBoard(), "C:\\");
    ASSERT_TRUE(created.ok) << created.error;
    drive.environment.Set("HOMEPATH", created.homePath);
    ASSERT_TRUE(ReadHostConfig(host));
    std::string error;
    ASSERT_TRUE(boardkit::ReadBoardFiles(engine, created.homePath, board, error)) << error;
  }

  // Every finding of the board's verification, one line each; the message
  // bases must have been among the data sets checked.
  std::string Verify() {
    const boardkit::BoardVerification verification = boardkit::VerifyBoard(engine, board);
    for (int conference : {0, 1, 2}) {
      const std::string base = board.MessageBaseName(conference);
      EXPECT_TRUE(std::ranges::any_of(verification.checked, [&](const std::string& line) {
        return line.find(base) != std::string::npos;
      })) << base;
    }
    std::string lines;
    for (const boardkit::BoardFinding& f : verification.findings) lines += f.Line() + "\n";
    return lines;
  }

  // The files of the sample board's areas that are on disk, as full paths.
  std::vector<std::string> AreaFiles() {
    std::vector<std::string> paths;
    for (const boardkit::FileDescription& f : boardkit::SampleBoard().files) {
      if (f.area < 1 || f.area > board.fileAreas.size()) continue;
      if (const auto path = boardkit::FindFileInArea(engine, board.fileAreas[f.area - 1], f.name)) {
        paths.push_back(*path);
      }
    }
    return paths;
  }

  boardkit::BoardFiles board;
};

TEST_F(SampleBoardPostingTest, HundredsOfRepliesLeaveABoardThatVerifiesClean) {
  ASSERT_EQ(Verify(), "");
  const std::vector<boardkit::UserDescription> users = boardkit::SampleBoard().users;
  const std::vector<std::string> files = AreaFiles();
  ASSERT_FALSE(users.empty());
  ASSERT_FALSE(files.empty());

  std::string longText;
  for (int i = 1; i <= 160; ++i) longText += "Line " + std::to_string(i) + " of a long template\r\n";
  drive.dir.WriteFile("WC/LONG.TXT", longText);

  const std::string sysop = host.makeWildConfig.SysopFirstName() + " " + host.makeWildConfig.SysopLastName();
  for (int i = 0; i < 300; ++i) {
    SCOPED_TRACE(i);
    const int conference = i % 3 == 0 ? 0 : 1;  // File Requests keeps its last 200
    const std::string& to = users[static_cast<std::size_t>(i) % users.size()].name;
    std::string attachPath = i % 4 == 0 ? files[static_cast<std::size_t>(i / 4) % files.size()] : "";
    if (i % 25 == 0) {
      ASSERT_TRUE(
          PostFileReply(host, conference, to, sysop, "File Request", true, "C:\\WC\\LONG.TXT", attachPath, kTag));
    } else {
      const std::vector<std::string> lines = {"Hi There!", "", "Reply number " + std::to_string(i), "Sysop."};
      ASSERT_TRUE(PostTextReply(host, conference, to, sysop, "File Request", true, lines, attachPath, kTag));
    }
  }

  EXPECT_EQ(Verify(), "");

  // File Requests was held at its maximum; every copy left belongs to a
  // message still there.
  std::vector<std::string> referenced;
  for (int conference : {0, 1, 2}) {
    const boardkit::MessageBaseContents contents = testing::ReadBack(engine, board.MessageBaseName(conference));
    if (conference == 1) {
      EXPECT_EQ(contents.messages.size(), 200u);
    }
    for (const boardkit::StoredMessage& m : contents.messages) {
      if (!m.header.StoredAttachmentName().empty()) referenced.push_back(m.header.StoredAttachmentName());
    }
  }
  // Beside the copies, only the run's own list, naming nothing.
  std::vector<std::string> copies;
  for (const auto& entry : std::filesystem::directory_iterator(drive.dir.PathOf("WC/ATTACH"))) {
    const std::string name = entry.path().filename().string();
    if (name == "BF000000.PND") {
      EXPECT_EQ(drive.dir.ReadFile("WC/ATTACH/" + name), "");
      continue;
    }
    copies.push_back(name);
  }
  std::sort(referenced.begin(), referenced.end());
  std::sort(copies.begin(), copies.end());
  EXPECT_EQ(copies, referenced);
}

}  // namespace
}  // namespace bf::host

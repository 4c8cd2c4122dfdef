// A test board on a temporary drive C:, written by CreateBoard and read
// back with the board kit's reader, with the engine and the host layer of
// a run beside it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "boardkit/board_description.h"
#include "boardkit/board_reader.h"
#include "boardkit/create_board.h"
#include "boardkit/verify_board.h"
#include "host/host_config.h"
#include "host/host_context.h"
#include "isam/engine.h"
#include "support/test_platform.h"

namespace bf::boardkit::testing {

inline constexpr std::string_view kRoot = "C:\\";
inline constexpr std::string_view kHome = "C:\\WC\\";

class BoardFixture : public ::testing::Test {
 protected:
  // Writes the board below C:\ and fails the test when that fails.
  void Create(const BoardDescription& board) {
    const BoardCreation created = CreateBoard(engine, board, kRoot);
    ASSERT_TRUE(created.ok) << created.error;
    ASSERT_EQ(created.homePath, kHome);
  }

  // The board's flat files, read as the tool reads them.
  BoardFiles Files() {
    BoardFiles files;
    std::string error;
    EXPECT_TRUE(ReadBoardFiles(engine, kHome, files, error)) << error;
    return files;
  }

  BoardVerification Verify() { return VerifyBoard(engine, Files()); }

  // Every finding, one line each ("" when there is none).
  static std::string Lines(const BoardVerification& v) {
    std::string text;
    for (const BoardFinding& f : v.findings) text += f.Line() + "\n";
    return text;
  }

  // The host layer of a run on the board, its configuration read.
  host::HostContext& Host() {
    t.drive.environment.Set("HOMEPATH", kHome);
    EXPECT_TRUE(host::ReadHostConfig(host));
    return host;
  }

  // The host path of a board file given as its path below C:\ ("WC/X.DAT").
  std::string HostPath(std::string_view below) const { return t.HostPath(below); }

  test::TestPlatform t;
  platform::Platform services = t.Services();
  isam::Engine engine{services};
  host::HostContext host{services, engine};
};

}  // namespace bf::boardkit::testing

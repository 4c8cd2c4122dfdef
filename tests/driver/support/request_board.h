// A whole board on drive C: for the tests of the scan, the evaluation and
// the replies: written with the board kit (users, files in their areas,
// message bases), read by the host layer as the run reads it, and read
// back afterwards (the replies posted, the counters, the log). The
// program's current directory, where reply templates are looked for, is a
// directory of its own (C:\WORK), put back when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boardkit/board_description.h"
#include "boardkit/keyed_data_set.h"
#include "boardkit/message_base_writer.h"
#include "host/file_record.h"
#include "host/node_info.h"
#include "host/user_record.h"
#include "support/current_directory_guard.h"
#include "support/driver_fixture.h"

namespace bf::driver::testing {

// The board the tests start from:
//   conferences 0, 1 and 2, messages in WC\MSGS; FILEREQ serves 1 and 2
//   areas 1 (WC\FILES\ONE) and 2 (WC\FILES\TWO); FILEREQ may serve both
//   profiles NORMAL (areas 1 and 2, no ratio, 20 files and 5000 KB a day),
//     NEWBIE (area 1), RATIO (warns at 3 downloads per upload), STRICT
//     (refuses at 3), FILEREQ
//   users ANN SMITH (NORMAL), BEN JONES (NEWBIE), CAT WRIGHT (RATIO, 1
//     upload, 5 downloads), DAN STONE (STRICT, 1 upload, 5 downloads),
//     EVE PRICE (NORMAL, attached files off)
//   files in area 1: READ.ME (1023 bytes), TOOLS.ZIP (5000), FREE.TXT
//     (free), LOCKED.ZIP (password SECRET); in area 2: DEEP.ZIP
// and no messages: each test adds the requests it needs.
boardkit::BoardDescription RequestBoard();

// A request message to FILE REQUEST.
boardkit::MessageDescription RequestMessage(std::uint16_t number, std::string from, std::string subject);

class RequestBoardFixture : public DriverFixture {
 protected:
  void SetUp() override;

  // Writes the board (replacing what was there), reads its configuration
  // as a run does first, and puts the board's TagLine into the run.
  void CreateBoard(const boardkit::BoardDescription& d = RequestBoard());
  // The run's start-up configuration (TOMCAT.CFG, BRAMBIX.XRF, the FILEREQ
  // conference mask), as a run reads it after the host configuration.
  void ReadStartUpConfiguration();

  // The messages of a conference's base, read back in number order.
  std::vector<boardkit::StoredMessage> Messages(int conference);
  // Messages of the conference addressed to name (the replies to a caller).
  std::vector<boardkit::StoredMessage> MessagesTo(int conference, std::string_view name);
  std::optional<host::UserRecord> StoredUser(std::string_view name);
  std::optional<host::FileRecord> StoredFile(std::string_view name);
  host::NodeInfoRecord StoredNodeInfo();
  // The log's lines without their date, time and line end.
  std::vector<std::string> LogTexts() const;
  // The files in C:\WC\ATTACH but a run's list of copies in progress,
  // which must name nothing (a run keeps its list while it goes on).
  std::vector<std::string> AttachmentCopies() const;
  // The bytes of a file below C:\ ("WC/ATTACH/0000ABCD").
  std::string FileBytes(std::string_view relative) const;
  // Writes a reply template into the current directory.
  void WriteTemplate(std::string_view name, std::string_view text);
  // The findings of the engine's and the host-level checks on every data
  // set of the board; "" when there are none.
  std::string BoardFindings();
  // The errors (no warnings) of the engine's integrity check on every data
  // set of the board, and the sets that cannot be opened; "" when none.
  std::string IntegrityErrors();

  test::CurrentDirectoryGuard directoryGuard;
  boardkit::BoardDescription board;

 private:
  // The host-level check of one data set of the board.
  using HostCheck = std::function<std::vector<boardkit::RecordFinding>(isam::DataSet* ds)>;
  // Opens each data set of the board read-only in turn and gathers what
  // findings(name, ds, its host-level check) says of it; a set that cannot
  // be opened is one line.
  std::string EachDataSetFindings(
      const std::function<std::string(std::string_view name, isam::DataSet* ds, const HostCheck& hostCheck)>& findings);
};

}  // namespace bf::driver::testing

// The host's flat files and the program's own text files from anywhere: the
// input's first byte picks the file (MAKEWILD.DAT, SECLEVEL.DAT,
// CONFDESC.DAT, FILEAREA.DAT, NODEINFO.DAT, TOMCAT.CFG, BRAMBIX.XRF), the
// rest is its content. It replaces the sample board's file, is read through
// the program's own readers and everything they give is used; then the
// board's file is put back. No reader may read outside what it was given.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/conference_mask.h"
#include "driver/cross_reference.h"
#include "driver/tomcat_config.h"
#include "host/conference_desc.h"
#include "host/date_time.h"
#include "host/file_area.h"
#include "host/host_config.h"
#include "host/make_wild_config.h"
#include "host/node_info.h"
#include "host/security_level.h"
#include "support/fuzz_world.h"
#include "support/sample_board_world.h"

namespace {

using namespace bf;

// Records read beyond those the file holds, and at most, per input.
constexpr std::int64_t kRecordLimit = 64;

// Three whole records and a partial one give 5, so indices 0 to 4 are tried: index 3 starts in the
// partial tail and index 4 lies past the end. An empty file still gets two attempts.
std::int64_t RecordsToRead(std::size_t fileSize, std::size_t recordSize) {
  return std::min<std::int64_t>(static_cast<std::int64_t>(fileSize / recordSize) + 2, kRecordLimit);
}

void UseMakeWild(fuzz::SampleBoardWorld& board) {
  // The read refills board.host itself, so the paths and formats used below come from the input
  // until the entry point rereads the restored file.
  if (!host::ReadHostConfig(board.host)) return;
  const host::MakeWildConfig& config = board.host.makeWildConfig;
  std::string all = config.VersionText() + config.SysopFirstName() + config.SysopLastName() + config.BoardName();
  all += config.FilesDirectory() + config.UsersDirectory() + config.NodeDirectory() + config.AttachDirectory();
  (void)config.Shared();
  (void)config.JournalMode();
  // The days include both ends of the 16-bit range, while the format values are whatever the input
  // holds.
  for (const std::uint16_t day : {std::uint16_t{0}, std::uint16_t{45000}, std::uint16_t{65535}}) {
    all += host::FormatHostDate(day, config.DateFormat());
    all += host::FormatHostDateTime({day, 86399}, config.DateFormat(), config.TimeFormat());
  }
  fuzz::Require(board.host.homePath.size() <= host::kHomePathCapacity + 1, "HomePath stays within its field");
}

// Goes through the file by level name, then by record number, then through the driver's conference
// mask loader. One record object serves all the reads, so its getters are called only after a read
// by number succeeds.
void UseSecLevel(fuzz::SampleBoardWorld& board, std::size_t size) {
  host::SecurityLevelRecord record;
  (void)host::FindSecurityLevel(board.host, "FILEREQ", record);
  for (std::int64_t i = 0; i < RecordsToRead(size, host::SecurityLevelRecord::kSize); ++i) {
    if (!host::WCReadSec(board.host, record, static_cast<int>(i))) continue;
    (void)record.Name();
    // The numbers, -1 included, are passed on unchecked; keeping within the record is left to the
    // two lookups.
    for (const int n : {-1, 0, 7, 1000, 1001, 3295, 3296, 65535}) {
      (void)record.ConferenceAccess(n);
      (void)record.FileAreaAccess(n);
    }
    (void)(record.RatioHandlingValue() + record.DownloadRatio() + record.DailyDownloads() + record.DailyKilobytes());
  }
  (void)driver::LoadConferenceMask(board.run);
}

void UseConfDesc(fuzz::SampleBoardWorld& board, std::size_t size) {
  host::ConferenceDescRecord record;
  for (std::int64_t c = 0; c < RecordsToRead(size, host::ConferenceDescRecord::kSize); ++c) {
    if (!host::ReadConferenceDesc(board.host, static_cast<int>(c), record)) continue;
    (void)(record.MessageDirectory().size() + record.ConferenceNumber() + record.MaxMessages());
  }
}

void UseFileArea(fuzz::SampleBoardWorld& board, std::size_t size) {
  host::FileAreaRecord record;
  // The limit of 64 records keeps the narrowing of area to 16 bits lossless.
  for (std::int64_t area = 0; area < RecordsToRead(size, host::FileAreaRecord::kSize); ++area) {
    if (!host::ReadFileArea(board.host, static_cast<std::uint16_t>(area), record)) continue;
    // Starts at -1 and includes kDirectoryFields itself, so the field index is also tried one
    // below zero and one past the last field.
    for (int i = -1; i <= host::FileAreaRecord::kDirectoryFields; ++i) {
      for (const std::string& directory : record.Directories(i)) {
        fuzz::Require(!directory.empty() && directory.find(';') == std::string::npos,
                      "a file area's directories are split at ';' with empty parts dropped");
      }
      (void)record.DirectoryField(i);
    }
  }
}

void UseNodeInfo(fuzz::SampleBoardWorld& board) {
  host::NodeInfoRecord record;
  if (!host::ReadNodeInfo(board.host, record)) return;
  (void)record.TotalCalls();
  (void)record.TotalUsers();
  (void)record.TotalFiles();
  (void)record.TotalMessages();
  // Changes the record and writes it back over the input's file, so the reader's result also goes
  // through the writer. The entry point's restore undoes this.
  record.CountPostedMessage();
  host::WriteNodeInfo(board.host, record);
}

void UseTomCat(fuzz::SampleBoardWorld& board) { (void)driver::ReadTomCatConfig(board.run); }

void UseCrossReference(fuzz::SampleBoardWorld& board) {
  const std::uint16_t count = driver::ReadCrossReference(board.run);
  // Checked before the loop because count bounds the indexing of crossReferenceTable.
  fuzz::Require(count <= driver::kCrossReferenceSize, "at most 100 aliases are kept");
  for (std::uint16_t i = 0; i < count; ++i) {
    const driver::CrossReferenceEntry& entry = board.run.crossReferenceTable[i];
    fuzz::Require(entry.targetName.size() <= driver::CrossReferenceEntry::kFieldCapacity &&
                      entry.alias.size() <= driver::CrossReferenceEntry::kFieldCapacity,
                  "an alias entry's fields are cut to 30 characters");
    (void)driver::InvalidEntryReports(entry);
  }
}

struct FlatFile {
  const char* name;
  // Selects the host's nodeDirectory instead of its homePath when the entry point builds the
  // file's path.
  bool inNodeDirectory;
};

// The order must match the cases in UseFile, since the same index selects both the file and its
// reader. A first byte of 9 gives 9 % 7 = 2, which is CONFDESC.DAT.
constexpr std::array<FlatFile, 7> kFiles{{{"MAKEWILD.DAT", false},
                                          {"SECLEVEL.DAT", false},
                                          {"CONFDESC.DAT", false},
                                          {"FILEAREA.DAT", false},
                                          {"NODEINFO.DAT", true},
                                          {"TOMCAT.CFG", false},
                                          {"BRAMBIX.XRF", false}}};

// Here size is the length of the file's content, without the selecting byte.
void UseFile(fuzz::SampleBoardWorld& board, std::size_t which, std::size_t size) {
  switch (which) {
    case 0: UseMakeWild(board); break;
    case 1: UseSecLevel(board, size); break;
    case 2: UseConfDesc(board, size); break;
    case 3: UseFileArea(board, size); break;
    case 4: UseNodeInfo(board); break;
    case 5: UseTomCat(board); break;
    // Takes index 6, the last entry of kFiles; a file added to the table needs its own case, or it
    // would be read as a cross reference.
    default: UseCrossReference(board); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzWorld& world = fuzz::World();
  // Created on the first call and kept for all later inputs, so each input has to leave the board
  // as it found it.
  static fuzz::SampleBoardWorld board(world);
  if (size == 0) return 0;
  const std::size_t which = data[0] % kFiles.size();
  const FlatFile& file = kFiles[which];
  const std::string directory = file.inNodeDirectory ? board.host.nodeDirectory : board.host.homePath;
  // Built before the input is read, and kept as a separate string: UseMakeWild can change
  // homePath, and the restore must still reach the file that was replaced.
  const std::string path = fuzz::SampleBoardWorld::HostPath(directory) + file.name;
  const std::vector<std::uint8_t> original = world.ReadFile(path);
  // An input of one byte makes the file empty, which is a case of its own for the readers.
  world.WriteFile(path, {data + 1, size - 1});
  UseFile(board, which, size - 1);
  world.WriteFile(path, original);
  // Only MAKEWILD.DAT changes the configuration held in memory. The reread must follow the
  // restore, or the next input's path would be built from directories this input supplied.
  if (which == 0) board.RereadHostConfig();
  return 0;
}

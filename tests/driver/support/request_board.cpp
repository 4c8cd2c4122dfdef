/*
 * Builds a small fixed bulletin board in memory, writes it to the test's drive C: and reads back
 * what a run left on it. A test starts from the description, may alter it or add messages, and
 * hands it to the creation step, which sets HOMEPATH and loads the host configuration; the
 * start-up configuration is read after that. The readers open the stored data anew on each call,
 * so they show what is on disk, not what was described. The checks at the end share one walk over
 * the user, file and message data sets.
 */
#include "support/request_board.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "boardkit/create_board.h"
#include "boardkit/engine_session.h"
#include "boardkit/file_database_writer.h"
#include "boardkit/user_database_writer.h"
#include "driver/conference_mask.h"
#include "driver/cross_reference.h"
#include "driver/request_processor.h"
#include "driver/tomcat_config.h"
#include "host/copies_in_progress.h"
#include "host/host_config.h"
#include "host/host_data_set.h"
#include "host/security_level.h"
#include "host/upper_case.h"
#include "isam/engine_api.h"
#include "isam/integrity_check.h"

namespace bf::driver::testing {
namespace {

// These paths repeat, in full form, the directories that the description gives relative to C:\.
// Changing one side alone makes the readers look in the wrong place.
constexpr std::string_view kHome = "C:\\WC\\";
constexpr std::string_view kMessages = "C:\\WC\\MSGS\\";
constexpr std::string_view kUsers = "C:\\WC\\USERS\\ALLUSERS";
constexpr std::string_view kFiles = "C:\\WC\\FILES\\ALLFILES";

// The kilobyte counters follow from the file counters at 100 KB a file, so 10 uploads give 1000
// KB.
boardkit::UserDescription User(std::string name, std::string profile, std::uint16_t uploads, std::uint16_t downloads) {
  boardkit::UserDescription u;
  u.name = std::move(name);
  u.securityProfile = std::move(profile);
  u.uploads = uploads;
  u.downloads = downloads;
  u.kilobytesUploaded = uploads * 100;
  u.kilobytesDownloaded = downloads * 100;
  u.attachedFiles = 1;
  return u;
}

// The contents repeat the alphabet until the size is reached: byte 25 is 'z', byte 26 is 'a'
// again, and size 0 leaves the file empty. The description is built from f.name because name has
// already been moved from.
boardkit::FileDescription File(std::string name, std::uint16_t area, std::size_t size, std::uint16_t flags = 0) {
  boardkit::FileDescription f;
  f.name = std::move(name);
  f.area = area;
  f.description = "About " + f.name;
  f.flags = flags;
  f.downloads = 7;
  for (std::size_t i = 0; f.contents.size() < size; ++i) f.contents.push_back(static_cast<char>('a' + i % 26));
  return f;
}

// Grants all three conferences; a profile that needs fewer must be changed after it is built.
boardkit::SecurityProfileDescription Profile(std::string name, std::vector<int> areas, host::RatioHandling ratio,
                                             std::uint8_t downloadRatio) {
  boardkit::SecurityProfileDescription p;
  p.name = std::move(name);
  p.conferences = {0, 1, 2};
  p.fileAreas = std::move(areas);
  p.ratioHandling = static_cast<std::uint8_t>(ratio);
  p.downloadRatio = downloadRatio;
  p.dailyDownloads = 20;
  p.dailyKilobytes = 5000;
  return p;
}

}  // namespace

boardkit::BoardDescription RequestBoard() {
  boardkit::BoardDescription d;
  d.homeDirectory = "WC";
  boardkit::HostConfigDescription& config = d.flat.config;
  config.sysopFirstName = "Sysop";
  config.sysopLastName = "Smith";
  config.boardName = "Request Test Board";
  config.filesDirectory = "WC\\FILES";
  config.usersDirectory = "WC\\USERS";
  config.nodeDirectory = "WC";
  config.attachDirectory = "WC\\ATTACH";
  // All three conferences share one directory; their bases are told apart by the conference number
  // in the base name.
  d.flat.conferences = {{"WC\\MSGS", 0, {}}, {"WC\\MSGS", 0, {}}, {"WC\\MSGS", 0, {}}};
  d.flat.totals = {100, 5, 5, 40, 40};
  using host::RatioHandling;
  d.flat.profiles = {
      Profile("NORMAL", {1, 2}, RatioHandling::kNoAction, 0),    Profile("NEWBIE", {1}, RatioHandling::kNoAction, 0),
      Profile("RATIO", {1, 2}, RatioHandling::kAllowAndWarn, 3), Profile("STRICT", {1, 2}, RatioHandling::kRefuse, 3),
      Profile("FILEREQ", {1, 2}, RatioHandling::kNoAction, 0),
  };
  // back() relies on FILEREQ being the last profile listed. A profile added after it would take
  // this restriction instead, and FILEREQ would keep conference 0.
  d.flat.profiles.back().conferences = {1, 2};
  d.fileAreas = {{{"WC\\FILES\\ONE", "", "", ""}}, {{"WC\\FILES\\TWO", "", "", ""}}};

  boardkit::UserDescription eve = User("EVE PRICE", "NORMAL", 4, 4);
  eve.attachedFiles = 0;
  // CAT and DAN have the same counters, 5 downloads to 1 upload, which is over the 3 of their
  // profiles, so only the ratio handling tells their cases apart.
  d.users = {User("ANN SMITH", "NORMAL", 10, 10), User("BEN JONES", "NEWBIE", 0, 0), User("CAT WRIGHT", "RATIO", 1, 5),
             User("DAN STONE", "STRICT", 1, 5), eve};

  // The flag and the password are separate fields, and File() sets only the flag.
  boardkit::FileDescription locked = File("LOCKED.ZIP", 1, 3000, host::kFilePasswordProtected);
  locked.password = "SECRET";
  d.files = {File("READ.ME", 1, 1023), File("TOOLS.ZIP", 1, 5000), File("FREE.TXT", 1, 2048, host::kFileFreeDownload),
             locked, File("DEEP.ZIP", 2, 4096)};
  // The subscript is used for its side effect: it adds an empty message base for each conference.
  for (int c = 0; c < 3; ++c) d.messageBases[c];
  return d;
}

// The posting time is fixed, so messages differ only in number, sender and subject.
boardkit::MessageDescription RequestMessage(std::uint16_t number, std::string from, std::string subject) {
  boardkit::MessageDescription m;
  m.number = number;
  m.from = std::move(from);
  m.to = "FILE REQUEST";
  m.subject = std::move(subject);
  m.posted = {45000, 3600};
  m.flags = host::kMessagePosted | host::kMessagePrivate;
  m.text = boardkit::MessageTextOfLines({"Please send it."});
  return m;
}

// WORK must exist before it can become the current directory. Edits to board reach the disk only
// when a test passes it to CreateBoard, whose default argument is a fresh RequestBoard().
void RequestBoardFixture::SetUp() {
  t.drive.dir.MakeDirectories("WORK");
  std::filesystem::current_path(t.HostPath("WORK"));
  board = RequestBoard();
}

// A failed ASSERT returns from this method only, not from the test that called it, so the caller
// carries on unless it checks for a fatal failure.
void RequestBoardFixture::CreateBoard(const boardkit::BoardDescription& d) {
  const boardkit::BoardCreation created = boardkit::CreateBoard(engine, d, "C:\\");
  ASSERT_TRUE(created.ok) << created.error;
  ASSERT_EQ(created.homePath, kHome);
  t.drive.environment.Set("HOMEPATH", std::string(kHome));
  ASSERT_TRUE(host::ReadHostConfig(host));
  run.tagLine = BuildTagLine();
}

void RequestBoardFixture::ReadStartUpConfiguration() {
  ASSERT_TRUE(ReadTomCatConfig(run));
  run.crossReferenceCount = ReadCrossReference(run);
  ASSERT_TRUE(LoadConferenceMask(run));
}

std::vector<boardkit::StoredMessage> RequestBoardFixture::Messages(int conference) {
  boardkit::MessageBaseContents contents;
  // EXPECT is used because ASSERT cannot return from a function that yields a value; after a
  // failed read, the caller gets whatever was gathered.
  EXPECT_TRUE(boardkit::ReadMessageBase(engine, host::MessageBaseName(kMessages, conference), contents))
      << "conference " << conference << ": " << engine.error.code;
  std::ranges::sort(contents.messages, {}, [](const boardkit::StoredMessage& m) { return m.header.Number(); });
  return contents.messages;
}

std::vector<boardkit::StoredMessage> RequestBoardFixture::MessagesTo(int conference, std::string_view name) {
  std::vector<boardkit::StoredMessage> to;
  // Moving the messages out is fine because the vector is a temporary, and the number order is
  // kept.
  for (boardkit::StoredMessage& m : Messages(conference)) {
    if (m.header.Addressee() == name) to.push_back(std::move(m));
  }
  return to;
}

// Returns a copy of the first record whose name matches exactly, or nullopt if there is none.
std::optional<host::UserRecord> RequestBoardFixture::StoredUser(std::string_view name) {
  std::vector<boardkit::StoredUser> users;
  EXPECT_TRUE(boardkit::ReadUserDatabase(engine, kUsers, users)) << engine.error.code;
  for (const boardkit::StoredUser& u : users) {
    if (u.record.Name() == name) return u.record;
  }
  return std::nullopt;
}

std::optional<host::FileRecord> RequestBoardFixture::StoredFile(std::string_view name) {
  std::vector<boardkit::StoredFile> files;
  EXPECT_TRUE(boardkit::ReadFileDatabase(engine, kFiles, files)) << engine.error.code;
  for (const boardkit::StoredFile& f : files) {
    if (f.record.Name() == name) return f.record;
  }
  return std::nullopt;
}

host::NodeInfoRecord RequestBoardFixture::StoredNodeInfo() {
  host::NodeInfoRecord node;
  const std::optional<std::string> bytes = t.drive.dir.ReadFile("WC/NODEINFO.DAT");
  EXPECT_TRUE(bytes && bytes->size() >= node.bytes.size());
  // Copies no more than the record holds. A short file leaves the remaining bytes as the record
  // was constructed, and fails the expectation above.
  if (bytes) std::copy_n(bytes->begin(), std::min(bytes->size(), node.bytes.size()), node.bytes.begin());
  return node;
}

std::vector<std::string> RequestBoardFixture::LogTexts() const {
  std::vector<std::string> texts;
  const std::string log = LogText();
  std::size_t at = 0;
  while (at < log.size()) {
    const std::size_t end = log.find("\r\n", at);
    const std::string line = log.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // "DD-MM-YY HH:MM  " comes first.
    texts.push_back(line.size() >= 16 ? line.substr(16) : line);
    if (end == std::string::npos) break;
    // Steps over the two-byte line end. With "AB\r\nCD" the second line starts at 4; a log that
    // ends in a line end gives no empty last entry.
    at = end + 2;
  }
  return texts;
}

std::vector<std::string> RequestBoardFixture::AttachmentCopies() const {
  std::vector<std::string> names;
  const std::filesystem::path attach = t.HostPath("WC/ATTACH");
  if (!std::filesystem::exists(attach)) return names;
  for (const auto& entry : std::filesystem::directory_iterator(attach)) {
    // The run's list of copies in progress stays while it goes on, naming
    // nothing between requests.
    if (host::IsCopiesListName(entry.path().filename().string())) {
      // A list that names something fails the test but is still left out of the result.
      EXPECT_EQ(FileBytes("WC/ATTACH/" + entry.path().filename().string()), "") << "a list names a copy";
      continue;
    }
    names.push_back(entry.path().filename());
  }
  // Directory iteration has no defined order, so sorting lets tests compare the whole list.
  std::ranges::sort(names);
  return names;
}

// The marker keeps a missing file distinct from an empty one, which gives "".
std::string RequestBoardFixture::FileBytes(std::string_view relative) const {
  return t.drive.dir.ReadFile(relative).value_or("<missing>");
}

void RequestBoardFixture::WriteTemplate(std::string_view name, std::string_view text) {
  t.drive.dir.WriteFile("WORK/" + std::string(name), text);
}

std::string RequestBoardFixture::EachDataSetFindings(
    const std::function<std::string(std::string_view name, isam::DataSet* ds, const HostCheck& hostCheck)>& findings) {
  std::string text;
  const auto check = [&](std::string_view name, const HostCheck& hostCheck) {
    // Each data set gets its own session, which lasts until findings has returned, so ds must not
    // be kept beyond that call.
    boardkit::EngineSession session(engine);
    isam::DataSet* ds = nullptr;
    if (!session.Open(name, true, ds)) {
      text += std::string(name) + ": cannot be opened (" + std::to_string(engine.error.code) + ")\n";
      return;
    }
    text += findings(name, ds, hostCheck);
  };
  check(kUsers, [&](isam::DataSet* ds) { return boardkit::CheckUserDatabase(engine, ds); });
  check(kFiles, [&](isam::DataSet* ds) { return boardkit::CheckFileDatabase(engine, ds); });
  for (int c = 0; c < 3; ++c) {
    check(host::MessageBaseName(kMessages, c), [&](isam::DataSet* ds) {
      std::vector<boardkit::RecordFinding> found;
      // Message base findings are converted to the common record type with warning false, so
      // BoardFindings reports every one of them.
      for (const boardkit::MessageBaseFinding& f : boardkit::CheckMessageBase(engine, ds))
        found.push_back({f.key, f.recNo, false, f.text});
      return found;
    });
  }
  return text;
}

// Host-level warnings are dropped, while the engine's text is taken whole.
std::string RequestBoardFixture::BoardFindings() {
  return EachDataSetFindings([&](std::string_view name, isam::DataSet* ds, const HostCheck& hostCheck) {
    std::string text = isam::CheckIntegrity(engine, *ds).Text();
    for (const auto& finding : hostCheck(ds)) {
      if (!finding.warning) text += std::string(name) + ": " + finding.text + "\n";
    }
    return text;
  });
}

// The host-level check is ignored here.
std::string RequestBoardFixture::IntegrityErrors() {
  return EachDataSetFindings([&](std::string_view name, isam::DataSet* ds, const HostCheck&) {
    std::string text;
    for (const isam::Finding& f : isam::CheckIntegrity(engine, *ds).findings) {
      if (f.severity == isam::Severity::kError) text += std::string(name) + ": " + f.text + "\n";
    }
    return text;
  });
}

}  // namespace bf::driver::testing

// The built bramblefish on the sample board (and on a generated one), as a
// sysop runs it: for every request the sample board holds, the row on the
// screen, the log line, the reply with its attachment, the caller's and
// the file's counters, NODEINFO.DAT and the new-mail flag; then the board
// tool's check finds nothing, and a second run answers nothing new.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "boardkit/create_board.h"
#include "boardkit/engine_session.h"
#include "boardkit/file_database_writer.h"
#include "boardkit/generated_board.h"
#include "boardkit/message_base_writer.h"
#include "boardkit/sample_board.h"
#include "boardkit/user_database_writer.h"
#include "driver/activity_log.h"
#include "driver/conference_scan.h"
#include "driver/cross_reference.h"
#include "driver/reply_messages.h"
#include "driver/request_record.h"
#include "driver/request_result.h"
#include "driver/result_screen.h"
#include "host/host_data_set.h"
#include "host/message_header.h"
#include "host/node_info.h"
#include "host/upper_case.h"
#include "isam/engine.h"
#include "isam/integrity_check.h"
#include "platform/cp437.h"
#include "support/current_directory_guard.h"
#include "support/log_texts.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/test_platform.h"
#include "support/test_seed.h"

namespace bf {
namespace {

using boardkit::SampleOutcome;
using boardkit::SampleRequest;
using boardkit::StoredMessage;
using driver::RequestResult;

constexpr std::string_view kMessages = "C:\\WC\\MSGS\\";
constexpr std::string_view kUsers = "C:\\WC\\USERS\\ALLUSERS";
constexpr std::string_view kFiles = "C:\\WC\\FILES\\ALLFILES";
const std::string kBar = "│";

bool Granted(SampleOutcome o) {
  return o == SampleOutcome::kGranted || o == SampleOutcome::kFree || o == SampleOutcome::kRatioWarning ||
         o == SampleOutcome::kHelp;
}
bool WithFile(SampleOutcome o) {
  return o == SampleOutcome::kGranted || o == SampleOutcome::kFree || o == SampleOutcome::kRatioWarning;
}

RequestResult ResultOf(SampleOutcome o) {
  switch (o) {
    case SampleOutcome::kPassword: return RequestResult::kPassword;
    case SampleOutcome::kOffline: return RequestResult::kOffline;
    case SampleOutcome::kInUse: return RequestResult::kInUse;
    case SampleOutcome::kOnCd: return RequestResult::kOnCD;
    case SampleOutcome::kFailedScan: return RequestResult::kFailedScan;
    case SampleOutcome::kNoAccess: return RequestResult::kNoAccess;
    case SampleOutcome::kAboveRatio: return RequestResult::kAboveRatio;
    case SampleOutcome::kAboveDaily: return RequestResult::kAboveDaily;
    case SampleOutcome::kNotFound: return RequestResult::kNotFound;
    default: return RequestResult::kUnknown;
  }
}

std::string Pad(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The result rows of a transcript in the order they were written: rows that
// scrolled out of the results window first, then those left in the box.
std::vector<std::string> ResultRows(const std::string& transcript) {
  const std::string frame = "║";
  std::vector<std::string> rows;
  std::size_t at = 0;
  while (at < transcript.size()) {
    std::size_t end = transcript.find('\n', at);
    if (end == std::string::npos) end = transcript.size();
    std::string line = transcript.substr(at, end - at);
    at = end + 1;
    if (line.rfind("    " + frame, 0) == 0) line = line.substr(4 + frame.size(), line.size() - 4 - 2 * frame.size());
    // A row begins with a blank and the conference, then a separator.
    if (line.size() < 8 || line[0] != ' ' || line.compare(4, 1 + kBar.size(), " " + kBar) != 0) continue;
    line = TrimRight(line);
    if (line.find_first_not_of(" " + kBar) == std::string::npos) continue;  // an empty box row
    rows.push_back(line);
  }
  return rows;
}

class SampleBoardRun : public ::testing::Test {
 protected:
  void SetUp() override {
    t.drive.dir.MakeDirectories("WORK");
    std::filesystem::current_path(t.HostPath("WORK"));  // the templates' directory: none there
  }

  void CreateBoard(const boardkit::BoardDescription& d) {
    description = d;
    const boardkit::BoardCreation created = boardkit::CreateBoard(engine, d, "C:\\");
    ASSERT_TRUE(created.ok) << created.error;
  }

  // The closing pause ends after a second.
  test::ProgramResult RunBramblefish(test::ProgramOptions options = {}) {
    return test::RunBramblefishOn(t.drive.dir.path(), std::move(options));
  }

  static test::ProgramOptions OnATerminal(const std::string& term, int columns = 80, int rows = 25) {
    test::ProgramOptions options;
    options.outputToTerminal = true;
    options.terminalColumns = columns;
    options.terminalRows = rows;
    options.environment = {"TERM=" + term};
    return options;
  }

  test::ProgramResult RunBoardTool(std::vector<std::string> arguments) {
    return test::RunBoardToolOn(t.drive.dir.path(), std::move(arguments));
  }

  std::vector<StoredMessage> Messages(int conference) {
    boardkit::MessageBaseContents contents;
    EXPECT_TRUE(boardkit::ReadMessageBase(engine, host::MessageBaseName(kMessages, conference), contents));
    std::ranges::sort(contents.messages, {}, [](const StoredMessage& m) { return m.header.Number(); });
    return contents.messages;
  }

  std::map<std::string, host::UserRecord> Users() {
    std::vector<boardkit::StoredUser> users;
    EXPECT_TRUE(boardkit::ReadUserDatabase(engine, kUsers, users));
    std::map<std::string, host::UserRecord> byName;
    for (const boardkit::StoredUser& u : users) byName.emplace(u.record.Name(), u.record);
    return byName;
  }

  std::map<std::string, host::FileRecord> Files() {
    std::vector<boardkit::StoredFile> files;
    EXPECT_TRUE(boardkit::ReadFileDatabase(engine, kFiles, files));
    std::map<std::string, host::FileRecord> byName;
    for (const boardkit::StoredFile& f : files) byName.emplace(f.record.Name(), f.record);
    return byName;
  }

  host::NodeInfoRecord NodeInfo() const {
    host::NodeInfoRecord node;
    const std::string bytes = t.drive.dir.ReadFile("WC/NODEINFO.DAT").value_or("");
    std::copy_n(bytes.begin(), std::min(bytes.size(), node.bytes.size()), node.bytes.begin());
    return node;
  }

  // The log's lines without their date and time.
  std::vector<std::string> LogTexts() const { return test::LogTexts(t.drive.dir); }

  // The request as the scan makes it from the message.
  driver::RequestRecord RequestOf(const SampleRequest& r) const {
    std::vector<driver::CrossReferenceEntry> aliases;
    for (const boardkit::AliasDescription& a : description.crossReference.aliases)
      aliases.push_back(driver::ParseCrossReferenceLine(a.targetName + "," + a.aliasWord));
    return driver::MakeRequest(r.from, r.subject, aliases.data(), aliases.size());
  }

  const boardkit::FileDescription* FileNamed(const std::string& name) const {
    for (const boardkit::FileDescription& f : description.files) {
      if (f.name == name) return &f;
    }
    return nullptr;
  }

  test::TestPlatform t;
  platform::Platform services = t.Services();
  isam::Engine engine{services};
  test::CurrentDirectoryGuard directoryGuard;
  boardkit::BoardDescription description;
};

// Crash protection against kill -9: a run on the sample board with crash
// protection is killed at a random moment (seeded, printed; BF_TEST_SEED
// for another), then run again whole. That run rolls back whatever engine
// change the kill cut short and finishes; every data set then opens with
// no journal left and passes the engine's integrity check, and no request
// is answered twice. A request the killed run had taken (marked received)
// but not answered yet stays unanswered: the program marks before it
// replies, so that nothing is ever answered twice. Those are counted, and
// so are the boards where the kill fell between two steps of one host
// change (the journal undoes one engine change, not the host's several).
TEST_F(SampleBoardRun, WithCrashProtectionAKilledRunIsRolledBackAndNothingIsAnsweredTwice) {
  const std::uint32_t seed = test::TestSeed(11);
  std::mt19937 random(seed);
  boardkit::BoardDescription board = boardkit::SampleBoard();
  board.flat.config.crashProtection = 2;

  // The replies each conference gets from a whole run, by addressee,
  // subject and file.
  const auto replyKey = [](const StoredMessage& m) {
    return m.header.Addressee() + "|" + m.header.Subject() + "|" + m.header.AttachedName();
  };
  std::map<int, std::uint16_t> highestBefore;
  const auto replies = [&](int conference) {
    std::map<std::string, int> counts;
    for (const StoredMessage& m : Messages(conference)) {
      if (m.header.Number() > highestBefore[conference]) ++counts[replyKey(m)];
    }
    return counts;
  };
  std::set<int> conferences;
  for (const SampleRequest& r : boardkit::SampleRequests()) conferences.insert(r.conference);
  CreateBoard(board);
  for (const int c : conferences) {
    const std::vector<StoredMessage> messages = Messages(c);
    highestBefore[c] = messages.empty() ? 0 : messages.back().header.Number();
  }
  const test::ProgramResult whole = RunBramblefish();
  ASSERT_EQ(whole.exitStatus, 0) << whole.output << whole.errors;
  std::map<int, std::map<std::string, int>> expected;
  for (const int c : conferences) expected[c] = replies(c);
  // The closing pause ends a second after it begins: the work is before it.
  const double busy = std::max(0.05, whole.seconds - 1.0);

  std::vector<std::string> dataSets = {std::string(kUsers), "C:\\WC\\FILES\\ALLFILES"};
  for (const int c : conferences) dataSets.push_back(host::MessageBaseName(kMessages, c));
  constexpr int kKills = 16;
  int killed = 0, cutOff = 0;
  for (int i = 0; i < kKills; ++i) {
    const auto delay = std::chrono::microseconds(
        std::uniform_int_distribution<std::int64_t>(0, static_cast<std::int64_t>(busy * 1e6))(random));
    SCOPED_TRACE("kill " + std::to_string(i) + " after " + std::to_string(delay.count()) + " us, seed " +
                 std::to_string(seed));
    std::filesystem::remove_all(t.HostPath("WC"));  // the copies of the run before go too
    CreateBoard(board);
    test::ProgramOptions options;
    options.signalAfter = delay;
    options.signal = SIGKILL;
    const test::ProgramResult cut = RunBramblefish(options);
    if (cut.killedBy == SIGKILL) ++killed;

    const test::ProgramResult next = RunBramblefish();
    EXPECT_EQ(next.exitStatus, 0) << next.output << next.errors;
    // Every data set opens without a journal left and passes the engine's
    // integrity check.
    for (const std::string& name : dataSets) {
      boardkit::EngineSession session(engine);
      isam::DataSet* ds = nullptr;
      ASSERT_TRUE(session.Open(name, /*readOnly=*/true, ds)) << name << ": " << engine.error.code;
      const isam::IntegrityReport report = isam::CheckIntegrity(engine, *ds);
      EXPECT_TRUE(report.Clean()) << name << ": " << report.Text();
    }
    // Every host operation is kept or undone whole, and the copy made for a
    // reply whose post was cut off is deleted by the next run: the board's
    // own rules find nothing wrong, without any repair.
    const test::ProgramResult verified = RunBoardTool({"verify", "C:\\WC\\"});
    EXPECT_EQ(verified.exitStatus, 0) << verified.output << verified.errors;
    for (const int c : conferences) {
      for (const auto& [key, count] : replies(c)) {
        EXPECT_LE(count, expected[c][key]) << "answered twice in conference " << c << ": " << key;
      }
      for (const auto& [key, count] : expected[c]) {
        const std::map<std::string, int> now = replies(c);
        const auto found = now.find(key);
        cutOff += count - (found == now.end() ? 0 : std::min(found->second, count));
      }
    }
  }
  EXPECT_GT(killed, kKills / 2) << "most runs should have been killed before they ended";
  std::printf(
      "[ kill -9 ] %d runs killed of %d (seed %u, busy %.3f s): %d requests taken and cut off unanswered; "
      "every board verifies clean after the next run\n",
      killed, kKills, seed, busy, cutOff);
}

TEST_F(SampleBoardRun, EveryRequestEndsAsTheSampleBoardSays) {
  CreateBoard(boardkit::SampleBoard());
  const std::vector<SampleRequest>& requests = boardkit::SampleRequests();
  std::map<int, std::uint16_t> highestBefore;
  for (const SampleRequest& r : requests) {
    if (!highestBefore.contains(r.conference)) {
      const std::vector<StoredMessage> messages = Messages(r.conference);
      highestBefore[r.conference] = messages.empty() ? 0 : messages.back().header.Number();
    }
  }
  const std::map<std::string, host::UserRecord> usersBefore = Users();
  const std::map<std::string, host::FileRecord> filesBefore = Files();
  const host::NodeInfoRecord nodeBefore = NodeInfo();

  const test::ProgramResult result = RunBramblefish();
  ASSERT_EQ(result.exitStatus, 0) << result.output << result.errors;

  // What each request should have left, in the order they were taken.
  std::vector<std::string> rows, log;
  std::map<int, std::vector<const SampleRequest*>> answered;   // by conference, in order
  std::map<std::string, std::array<std::int64_t, 4>> charged;  // caller: downloads, today, KB today, KB total
  std::map<std::string, int> fileDownloads;
  for (const SampleRequest& r : requests) {
    if (r.outcome == SampleOutcome::kNotTaken) continue;
    const driver::RequestRecord request = RequestOf(r);
    const std::string file = host::UpperCase(request.fileName);
    const std::string start =
        " " + Pad(std::string(3 - std::to_string(r.conference).size(), ' ') + std::to_string(r.conference), 3) + " " +
        kBar + " " + platform::Cp437ToUtf8(Pad(r.from, 25)) + " " + kBar + " " + Pad(file.substr(0, 12), 12) + " " +
        kBar;
    if (Granted(r.outcome)) {
      rows.push_back(start + (request.password.empty() ? "     " : "  √  ") + kBar + " Okay");
      log.push_back(r.outcome == SampleOutcome::kHelp ? "Help sent to user " + r.from
                                                      : "User: " + r.from + " File: " + file);
    } else {
      const RequestResult reason = ResultOf(r.outcome);
      rows.push_back(TrimRight(start + "     " + kBar + " " + std::string(driver::ScreenWord(reason))));
      log.push_back("User: " + r.from + " denied " + file + " because " + std::string(driver::LogReason(reason)));
    }
    if (r.outcome != SampleOutcome::kUnknownCaller) answered[r.conference].push_back(&r);
    if (WithFile(r.outcome)) {
      ++fileDownloads[file];
      if (r.outcome != SampleOutcome::kFree) {
        const boardkit::FileDescription* f = FileNamed(file);
        ASSERT_NE(f, nullptr) << file;
        const std::int64_t kb = f->recordedSize.value_or(static_cast<std::int32_t>(f->contents.size())) / 1024;
        std::array<std::int64_t, 4>& c = charged[r.from];
        c[0] += 1;
        c[1] += 1;
        c[2] += kb;
        c[3] += kb;
      }
    }
  }

  // The rows and the log.
  EXPECT_EQ(ResultRows(result.output), rows) << result.output;
  EXPECT_EQ(LogTexts(), log);
  // The transcript is an account of the run: the banner first, each
  // conference before its rows, the operator line right before the row it
  // belongs to, and the summary last; no screen, no countdown.
  EXPECT_EQ(result.output.rfind("Bramblefish v1.0\nBRAMBIX.XRF found.\nScanning Conf. 0\n", 0), 0U) << result.output;
  EXPECT_NE(result.output.find("Cannot find user JOE NOBODY\n   0 " + kBar + " JOE NOBODY"), std::string::npos);
  EXPECT_NE(result.output.find("\nScanning Conf. 1\n   1 " + kBar), std::string::npos);
  std::size_t refused = 0, help = 0, sent = 0;
  for (const SampleRequest& r : requests) {
    if (r.outcome == SampleOutcome::kNotTaken) continue;
    (r.outcome == SampleOutcome::kHelp ? help : Granted(r.outcome) ? sent : refused) += 1;
  }
  const std::string requestsLine = "Requests: " + std::to_string(sent + help + refused) + " (" + std::to_string(sent) +
                                   " sent, " + std::to_string(help) + " help, " + std::to_string(refused) +
                                   " refused: ";
  const std::size_t summary = result.output.rfind("\nRequests: ");
  ASSERT_NE(summary, std::string::npos);
  EXPECT_EQ(result.output.substr(summary + 1, requestsLine.size()), requestsLine);
  EXPECT_EQ(result.output.substr(result.output.size() - 39), "\nConferences scanned: 2 (0 unreadable)\n");
  EXPECT_EQ(result.output.find("Pausing"), std::string::npos);
  EXPECT_EQ(result.output.find("╔"), std::string::npos);
  EXPECT_EQ(result.errors, "");

  // The replies, in each conference in the order of its requests.
  int posted = 0;
  std::set<std::string> copiesNamed;
  for (const auto& [conference, taken] : answered) {
    SCOPED_TRACE("conference " + std::to_string(conference));
    std::vector<StoredMessage> replies;
    for (StoredMessage& m : Messages(conference)) {
      if (m.header.Number() > highestBefore[conference]) replies.push_back(std::move(m));
    }
    ASSERT_EQ(replies.size(), taken.size());
    for (std::size_t i = 0; i < taken.size(); ++i) {
      const SampleRequest& r = *taken[i];
      SCOPED_TRACE(r.from + ": " + r.subject);
      const host::MessageHeader& h = replies[i].header;
      const std::string& text = replies[i].text;
      const std::string file = host::UpperCase(RequestOf(r).fileName);
      EXPECT_EQ(h.Addressee(), r.from);
      EXPECT_EQ(h.Sender(), "MARA QUILL");
      EXPECT_EQ(h.Flags(), host::kMessagePrivate | host::kMessagePosted);
      EXPECT_EQ(h.Subject(), r.outcome == SampleOutcome::kHelp ? "File Request Help" : "File Request");
      EXPECT_EQ(text.substr(0, 11), "Hi There!\r\r");
      EXPECT_EQ(text.substr(text.size() - 52), "---\r \xFE This message was sent with Bramblefish v1.0\r\x1A");
      if (WithFile(r.outcome)) {
        EXPECT_EQ(h.AttachedName(), file);
        EXPECT_NE(text.find("    File: " + file + "\r"), std::string::npos) << text;
        const std::string copy = h.StoredAttachmentName();
        copiesNamed.insert(copy);
        ASSERT_FALSE(copy.empty());
        EXPECT_EQ(t.drive.dir.ReadFile("WC/ATTACH/" + copy), FileNamed(file)->contents);
        EXPECT_EQ(text.find("PLEASE NOTE:") != std::string::npos, r.outcome == SampleOutcome::kRatioWarning);
        EXPECT_EQ(text.find("is a \"Free\" download") != std::string::npos, r.outcome == SampleOutcome::kFree);
        const bool attachedOff = usersBefore.at(r.from).AttachedFilesSetting() == 0;
        EXPECT_EQ(text.find("  You have not configured TomCat") != std::string::npos, attachedOff);
      } else {
        EXPECT_EQ(h.AttachedName(), "");
        EXPECT_EQ(h.StoredAttachmentName(), "");
        if (r.outcome == SampleOutcome::kHelp) {
          EXPECT_NE(text.find("You requested help on how to use the \"File Request\" feature"), std::string::npos);
        } else {
          const std::string reason(driver::RefusalReason(ResultOf(r.outcome)));
          EXPECT_NE(text.find("the file " + file + " because: \r\r          " + reason + "\r"), std::string::npos)
              << text;
        }
      }
      // The password the caller gave shows nowhere in the reply.
      const std::string password = RequestOf(r).password;
      if (!password.empty()) {
        EXPECT_EQ(text.find(password), std::string::npos);
      }
      ++posted;
    }
  }
  // Every copy in the attachment directory belongs to a reply.
  std::set<std::string> copies;
  for (const auto& entry : std::filesystem::directory_iterator(t.HostPath("WC/ATTACH")))
    copies.insert(entry.path().filename());
  EXPECT_EQ(copies, copiesNamed);

  // The counters of callers and files.
  const std::map<std::string, host::UserRecord> usersAfter = Users();
  for (const auto& [name, before] : usersBefore) {
    SCOPED_TRACE(name);
    const host::UserRecord& after = usersAfter.at(name);
    const std::array<std::int64_t, 4> c = charged.contains(name) ? charged.at(name) : std::array<std::int64_t, 4>{};
    EXPECT_EQ(after.Downloads(), std::min<std::int64_t>(before.Downloads() + c[0], 65535));  // saturated
    EXPECT_EQ(after.DownloadsToday(), before.DownloadsToday() + c[1]);
    EXPECT_EQ(after.KilobytesToday(), before.KilobytesToday() + c[2]);
    EXPECT_EQ(after.KilobytesDownloaded(), before.KilobytesDownloaded() + c[3]);
    // New mail where a reply went, and the rest of the record as it was.
    for (const auto& [conference, taken] : answered) {
      const bool replied =
          std::ranges::any_of(taken, [&caller = name](const SampleRequest* r) { return r->from == caller; });
      EXPECT_EQ(after.NewMail(conference), replied || before.NewMail(conference)) << "conference " << conference;
    }
  }
  const std::map<std::string, host::FileRecord> filesAfter = Files();
  for (const auto& [name, before] : filesBefore) {
    EXPECT_EQ(filesAfter.at(name).Downloads(), std::min(before.Downloads() + fileDownloads[name], 65535)) << name;
    host::FileRecord unchanged = filesAfter.at(name);
    unchanged.SetDownloads(before.Downloads());
    EXPECT_EQ(unchanged.bytes, before.bytes) << name;
  }
  const host::NodeInfoRecord nodeAfter = NodeInfo();
  EXPECT_EQ(nodeAfter.TotalMessages(), nodeBefore.TotalMessages() + posted);
  EXPECT_EQ(nodeAfter.MessageCounter(), static_cast<std::uint16_t>(nodeBefore.MessageCounter() + posted));
  EXPECT_EQ(nodeAfter.TotalCalls(), nodeBefore.TotalCalls());

  // The board tool finds nothing wrong.
  const test::ProgramResult verified = RunBoardTool({"verify", "C:\\WC\\"});
  EXPECT_EQ(verified.exitStatus, 0) << verified.output << verified.errors;

  // A second run answers nothing: no reply, no log line, no charge.
  const std::string logBefore = t.drive.dir.ReadFile("WC/BRAMBIX.LOG").value_or("");
  std::map<int, std::size_t> counts;
  for (const auto& [conference, taken] : answered) counts[conference] = Messages(conference).size();
  const test::ProgramResult second = RunBramblefish();
  EXPECT_EQ(second.exitStatus, 0);
  EXPECT_EQ(t.drive.dir.ReadFile("WC/BRAMBIX.LOG").value_or(""), logBefore);
  for (const auto& [conference, count] : counts) EXPECT_EQ(Messages(conference).size(), count);
  EXPECT_EQ(ResultRows(second.output), std::vector<std::string>{});
  for (const auto& [name, record] : Users()) EXPECT_EQ(record.bytes, usersAfter.at(name).bytes) << name;
  EXPECT_EQ(RunBoardTool({"verify", "C:\\WC\\"}).exitStatus, 0);
}

// On a terminal of 80x25 or more the screen is drawn live, and when the
// terminal is handed back the run's account stays on it as plain lines. A
// smaller terminal, or TERM=dumb, gets the same account as a pipe does,
// without a single control sequence.
TEST_F(SampleBoardRun, OnATerminalTheResultsStayVisibleAfterTheRun) {
  CreateBoard(boardkit::SampleBoard());
  const test::ProgramResult live = RunBramblefish(OnATerminal("xterm"));
  EXPECT_EQ(live.exitStatus, 0);
  const std::size_t left = live.output.rfind("\x1b[?1049l");
  ASSERT_NE(left, std::string::npos) << "the alternate screen was used";
  EXPECT_NE(live.output.find("\x1b[?1049h"), std::string::npos);
  std::string after = live.output.substr(left + 8);
  for (std::size_t at; (at = after.find("\r\n")) != std::string::npos;) after.replace(at, 2, "\n");
  EXPECT_EQ(after.find('\x1b'), std::string::npos) << "plain lines after the restore";
  EXPECT_EQ(ResultRows(after).size(), 25U) << after;
  EXPECT_NE(after.find("Cannot find user JOE NOBODY\n"), std::string::npos);
  EXPECT_NE(after.find("\nRequests: 25 ("), std::string::npos) << after;
  EXPECT_NE(after.find("\nConferences scanned: 2 (0 unreadable)\n"), std::string::npos) << after;

  for (const test::ProgramOptions& options :
       {OnATerminal("xterm", 79, 25), OnATerminal("xterm", 80, 24), OnATerminal("dumb")}) {
    CreateBoard(boardkit::SampleBoard());
    const test::ProgramResult r = RunBramblefish(options);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.output.find('\x1b'), std::string::npos) << r.output;
    std::string lines = r.output;
    for (std::size_t at; (at = lines.find("\r\n")) != std::string::npos;) lines.replace(at, 2, "\n");
    EXPECT_EQ(lines.rfind("Bramblefish v1.0\nBRAMBIX.XRF found.\nScanning Conf. 0\n", 0), 0U) << lines;
    EXPECT_EQ(ResultRows(lines).size(), 25U);
  }
}

// The message directory is gone: no conference can be read. Each is named
// on standard error at once (no lock-retry pauses: nothing is locked), the
// run goes through, and its status says that something could not be done.
TEST_F(SampleBoardRun, AMissingMessageDirectoryFailsAtOnceWithStatusOne) {
  CreateBoard(boardkit::SampleBoard());
  std::filesystem::rename(t.HostPath("WC/MSGS"), t.HostPath("WC/MSGS.AWAY"));
  const test::ProgramResult result = RunBramblefish();
  EXPECT_EQ(result.exitStatus, 1) << result.output << result.errors;
  EXPECT_LT(result.seconds, 8.0) << "no retry pauses";
  EXPECT_EQ(result.output.find("Lock retry"), std::string::npos);
  EXPECT_EQ(result.output.find("Unable to lock file"), std::string::npos);
  std::set<int> conferences;
  for (const SampleRequest& r : boardkit::SampleRequests()) {
    if (r.outcome != SampleOutcome::kNotTaken) conferences.insert(r.conference);
  }
  for (const int c : conferences) {
    const std::string line =
        "bramblefish: conference " + std::to_string(c) + ": cannot read the message base C:\\WC\\MSGS\\" + "MSG" +
        std::string(3 - std::to_string(c).size(), '0') + std::to_string(c) + " (" + t.HostPath("WC/MSGS/MSG") +
        std::string(3 - std::to_string(c).size(), '0') + std::to_string(c) +
        "): path not found (a directory is missing) (engine code 9900, DOS error 3)\n";
    EXPECT_NE(result.errors.find(line), std::string::npos) << line << result.errors;
  }
  EXPECT_EQ(LogTexts(), std::vector<std::string>{});
}

// The attachment directory is gone: a granted request's reply cannot be
// stored. Its line names the caller, the file and the directory; the
// conference stops there (every later reply would fail the same way), its
// other requests left for the next run; the run ends with status 1, and
// the charges are taken back.
TEST_F(SampleBoardRun, AGrantedReplyThatCannotBeStoredGivesStatusOne) {
  CreateBoard(boardkit::SampleBoard());
  std::filesystem::remove_all(t.HostPath("WC/ATTACH"));
  const std::map<std::string, host::UserRecord> usersBefore = Users();
  const test::ProgramResult result = RunBramblefish();
  EXPECT_EQ(result.exitStatus, 1) << result.errors;
  std::map<int, std::uint16_t> firstWithFile;  // per conference, the first request sent a file
  for (const SampleRequest& r : boardkit::SampleRequests()) {
    if (!WithFile(r.outcome)) continue;
    auto [at, added] = firstWithFile.emplace(r.conference, r.number);
    if (!added) at->second = std::min(at->second, r.number);
  }
  ASSERT_FALSE(firstWithFile.empty());
  for (const SampleRequest& r : boardkit::SampleRequests()) {
    if (!WithFile(r.outcome)) continue;
    const std::string line = "bramblefish: conference " + std::to_string(r.conference) + ": the file reply to " +
                             platform::Cp437ToUtf8(r.from) + " (" + host::UpperCase(RequestOf(r).fileName) +
                             ") was not sent: the copy of ";
    if (firstWithFile.at(r.conference) == r.number) {
      EXPECT_NE(result.errors.find(line), std::string::npos) << line << "\n" << result.errors;
    } else {
      EXPECT_EQ(result.errors.find(line), std::string::npos) << "claimed after the conference stopped: " << line;
    }
  }
  for (const auto& [conference, number] : firstWithFile) {
    const std::string stopped =
        "bramblefish: conference " + std::to_string(conference) +
        ": a reply could not be stored; the conference's other requests are left for the next run\n";
    EXPECT_NE(result.errors.find(stopped), std::string::npos) << stopped << result.errors;
  }
  EXPECT_NE(result.errors.find("could not be made in C:\\WC\\ATTACH\\ (" + t.HostPath("WC/ATTACH") + ")"),
            std::string::npos)
      << result.errors;
  for (const auto& [name, after] : Users()) {
    EXPECT_EQ(after.DownloadsToday(), usersBefore.at(name).DownloadsToday()) << name;
    EXPECT_EQ(after.KilobytesToday(), usersBefore.at(name).KilobytesToday()) << name;
  }
  for (const SampleRequest& r : boardkit::SampleRequests()) {
    if (!RequestOf(r).password.empty()) {
      EXPECT_EQ(result.errors.find(RequestOf(r).password), std::string::npos);
    }
  }
}

// With expanded memory given to the program the run is the same: the same
// rows, log texts and status, and a sound board. (That the bytes are the
// same, dates and attachment names included, the in-process run shows.)
TEST_F(SampleBoardRun, PagesOfExpandedMemoryChangeNothingInTheRun) {
  CreateBoard(boardkit::SampleBoard());
  test::TempDir pristine;
  std::filesystem::copy(t.drive.dir.PathOf("WC"), pristine.PathOf("WC"), std::filesystem::copy_options::recursive);
  const test::ProgramResult without = RunBramblefish();
  ASSERT_EQ(without.exitStatus, 0) << without.errors;
  const std::vector<std::string> rows = ResultRows(without.output);
  const std::vector<std::string> log = LogTexts();
  ASSERT_FALSE(rows.empty());

  std::filesystem::remove_all(t.drive.dir.PathOf("WC"));
  std::filesystem::copy(pristine.PathOf("WC"), t.drive.dir.PathOf("WC"), std::filesystem::copy_options::recursive);
  test::ProgramOptions withPages;
  withPages.environment = {"BRAMBLEFISH_EMS_PAGES=2052"};
  const test::ProgramResult with = RunBramblefish(withPages);
  EXPECT_EQ(with.exitStatus, 0);
  EXPECT_EQ(with.errors, without.errors);
  EXPECT_EQ(ResultRows(with.output), rows);
  EXPECT_EQ(LogTexts(), log);
  EXPECT_EQ(RunBoardTool({"verify", "C:\\WC\\"}).exitStatus, 0);
}

// A conference of a thousand messages, 150 of them requests not yet taken:
// every one is answered in the one run.
TEST_F(SampleBoardRun, AThousandMessagesWithMoreThanATableOfRequests) {
  CreateBoard(boardkit::GeneratedBoard({1000, 60, 80}));
  std::size_t pending = 0;
  for (const StoredMessage& m : Messages(0)) {
    if (m.header.Addressee() == "FILE REQUEST" && !m.header.HasFlag(host::kMessageReceived)) ++pending;
  }
  ASSERT_GT(pending, 100U);
  const std::size_t before = Messages(0).size();

  const test::ProgramResult result = RunBramblefish();
  ASSERT_EQ(result.exitStatus, 0) << result.errors;
  EXPECT_EQ(LogTexts().size(), pending);
  EXPECT_EQ(Messages(0).size(), before + pending);
  for (const StoredMessage& m : Messages(0)) {
    if (m.header.Addressee() == "FILE REQUEST") {
      EXPECT_TRUE(m.header.HasFlag(host::kMessageReceived));
    }
  }
  EXPECT_EQ(RunBoardTool({"verify", "C:\\WC\\"}).exitStatus, 0);
  EXPECT_EQ(RunBramblefish().exitStatus, 0);
  EXPECT_EQ(LogTexts().size(), pending);
}

}  // namespace
}  // namespace bf

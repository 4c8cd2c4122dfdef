// bramblefish-node-worker: one node of a multi-node stress test. On the
// board of its home directory (the board's network type is the lock mode,
// its crash-protection setting the journal) it makes M random host
// operations, each through the host layer's own bracket and lock retries as
// the program makes them: it posts messages, marks messages to "MARK ME"
// received (found by a scan, then claimed, as the conference scan does), and
// adds and deletes records and keys of the stress data set. Its log
// (node_workload.h) holds every operation before it starts and after it
// committed, each line synced before the worker goes on.
//
//   bramblefish-node-worker --home C:\WC\ --node N --seed S --operations M --log PATH
//
// Exit status: 0 every operation committed; 1 some changed nothing (a lock
// never had, an engine failure before any change; each logged "failed");
// 2 usage or the board cannot be read; 3 a fault: a change half made, or a
// record of its own that is not as it left it (the line on standard error
// says which); 4 stopped by a signal between operations.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "driver/lock_wait_screen.h"
#include "host/host_config.h"
#include "host/host_context.h"
#include "host/host_data_set.h"
#include "host/lock_retry.h"
#include "host/message_reader.h"
#include "host/message_writer.h"
#include "isam/engine.h"
#include "isam/engine_api.h"
#include "platform/posix_platform.h"
#include "support/node_workload.h"

namespace bf::test {
namespace {

constexpr int kExitSomeFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitFault = 3;
constexpr int kExitStopped = 4;

struct Arguments {
  std::string home;
  int node = 0;
  std::uint32_t seed = 0;
  int operations = 0;
  std::string log;
};

std::optional<long long> NumberArgument(std::string_view text) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

std::optional<Arguments> ParseArguments(const std::vector<std::string_view>& args) {
  Arguments parsed;
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
    const std::string_view name = args[i], value = args[i + 1];
    if (name == "--home") {
      parsed.home = value;
    } else if (name == "--log") {
      parsed.log = value;
    } else {
      const std::optional<long long> n = NumberArgument(value);
      if (!n) return std::nullopt;
      if (name == "--node" && *n >= 1 && *n <= 99) parsed.node = static_cast<int>(*n);
      else if (name == "--seed") parsed.seed = static_cast<std::uint32_t>(*n);
      else if (name == "--operations" && *n <= 60000) parsed.operations = static_cast<int>(*n);
      else return std::nullopt;
    }
  }
  if (args.size() % 2 != 0 || parsed.home.empty() || parsed.log.empty() || parsed.node == 0) return std::nullopt;
  return parsed;
}

// The worker's log: each line written whole and synced before the call
// returns, so that a kill never leaves a logged change uncommitted.
class WorkerLog {
 public:
  WorkerLog(platform::FileSystem& files, const std::string& path) : files_(files) {
    const platform::DosResult<platform::DosHandle> created = files_.Create(path);
    if (created.ok()) handle_ = created.value;
  }
  ~WorkerLog() {
    if (handle_ != platform::kNoHandle) files_.Close(handle_);
  }
  WorkerLog(const WorkerLog&) = delete;
  WorkerLog& operator=(const WorkerLog&) = delete;

  bool Open() const { return handle_ != platform::kNoHandle; }

  bool Append(const LogLine& line) {
    const std::string text = FormatLogLine(line);
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    const platform::DosResult<std::uint16_t> written = files_.Write(handle_, bytes);
    return written.ok() && written.value == bytes.size() && files_.Commit(handle_).ok();
  }

 private:
  platform::FileSystem& files_;
  platform::DosHandle handle_ = platform::kNoHandle;
};

// What an operation came to.
enum class Outcome : std::uint8_t {
  kCommitted,
  kNothingChanged,  // failed before it changed anything
  kFault,           // a change half made, or a record not as it was left
};

// A stress record this node added and has not deleted.
struct OwnRecord {
  int sequence = 0;
  int bucket = 0;
  bool tagged = false;
};

class NodeWorker {
 public:
  NodeWorker(host::HostContext& host, WorkerLog& log, const Arguments& args)
      : host_(host), log_(log), node_(args.node), random_(args.seed) {}

  // The first open of every data set the worker uses: what a node killed
  // before left (a journal) is dealt with here, before any change.
  bool OpenEachDataSet() {
    for (const int conference : kStressConferences) {
      if (!host::HostBracket(host_, host::HostDataSetKind::kMessageBase, conference).Close()) return false;
    }
    return host::HostBracket(host_, host::HostDataSetKind::kUserDatabase).Close() &&
           host::HostBracket(host_, host::HostDataSetKind::kFileDatabase).Close();
  }

  // One operation, chosen at random; false after a fault (stop there).
  bool RunOperation(int sequence) {
    sequence_ = sequence;
    const int pick = Draw(100);
    Outcome outcome;
    if (pick < 30) outcome = Post();
    else if (pick < 50) outcome = Mark();
    else if (pick < 70 || owned_.empty()) outcome = AddRecord();
    else if (pick < 82) outcome = DeleteRecord();
    else outcome = ChangeTag();
    if (outcome == Outcome::kNothingChanged) ++failed_;
    return outcome != Outcome::kFault;
  }

  int Failed() const { return failed_; }

 private:
  int Draw(int below) { return std::uniform_int_distribution<int>(0, below - 1)(random_); }

  bool Log(std::string_view state, std::string_view operation, std::vector<std::string> fields) {
    if (log_.Append({std::string(state), sequence_, std::string(operation), std::move(fields)})) return true;
    std::cerr << "node " << node_ << ": the log cannot be written\n";
    return false;
  }
  Outcome Failed(std::string_view operation) {
    Log("failed", operation, {std::to_string(host_.engine.error.code)});
    return Outcome::kNothingChanged;
  }
  Outcome Fault(std::string_view operation, std::string_view what) {
    std::cerr << "node " << node_ << " fault: " << operation << " " << sequence_ << ": " << what << " (engine code "
              << host_.engine.error.code << ")\n";
    return Outcome::kFault;
  }

  // ---- messages ----

  Outcome Post() {
    const std::string conference = std::to_string(kStressConferences[Draw(2)]);
    const int to = Draw(4);
    const std::string addressee(to < 3 ? kStressCallers[to] : kMarkAddressee);
    const std::string token = OperationToken(node_, sequence_);
    if (!Log("begin", "post", {conference, token, addressee})) return Outcome::kFault;
    host::MessageBuffer message{
        host::ComposeMessage(host::PrepareReplyHeader(addressee, NodeName(node_), token), MessageText(token))};
    if (!host::PostMessage(host_, std::stoi(conference), message, false)) return Failed("post");
    const std::string number = std::to_string(message.Header().Number());
    return Log("done", "post", {conference, number, token, addressee}) ? Outcome::kCommitted : Outcome::kFault;
  }

  // A text of one to a few hundred lines, so that long records of many
  // lengths come and go.
  std::string MessageText(std::string_view token) {
    std::string text;
    const int lines = 1 + Draw(40) * Draw(8);
    for (int i = 0; i < lines; ++i) text += std::string(token) + " line " + std::to_string(i) + "\r";
    return text + "\x1A";
  }

  // The next message to "MARK ME" not yet received, from where this node's
  // scan of the conference stands, claimed under the base's lock.
  Outcome Mark() {
    const int conference = kStressConferences[Draw(2)];
    if (!Log("begin", "mark", {std::to_string(conference)})) return Outcome::kFault;
    std::uint16_t& position = scanPosition_[conference];
    host::MessageBuffer message;
    if (!host::FindNextMessageTo(host_, kMarkAddressee, conference, position, message, false)) {
      if (!host_.engine.error.ok) return Failed("mark");
      position = 0;
      return MarkDone(conference, 0);
    }
    const std::uint16_t number = message.Header().Number();
    switch (host::ClaimMessageTo(host_, kMarkAddressee, conference, number, message)) {
      case host::ClaimResult::kClaimed: return MarkDone(conference, number);
      case host::ClaimResult::kReceived:  // another node took it between the scan and the claim
        return MarkDone(conference, 0);
      case host::ClaimResult::kGone:  // nothing is ever deleted on this board
        return Fault("mark", "message " + std::to_string(number) + " has gone");
      case host::ClaimResult::kFailed: break;
    }
    return Failed("mark");
  }

  Outcome MarkDone(int conference, std::uint16_t number) {
    return Log("done", "mark", {std::to_string(conference), std::to_string(number)}) ? Outcome::kCommitted
                                                                                     : Outcome::kFault;
  }

  // ---- the stress data set ----

  StressRecordFacts Facts(const std::string& id, const OwnRecord& own) const {
    return {id, node_, own.sequence, own.bucket, own.tagged};
  }

  // One of this node's records, at random.
  std::map<std::string, OwnRecord>::iterator AnyOwned() {
    auto it = owned_.begin();
    std::advance(it, Draw(static_cast<int>(owned_.size())));
    return it;
  }

  Outcome AddRecord() {
    const std::string id = OperationToken(node_, sequence_);
    const OwnRecord own{sequence_, Draw(kBuckets), false};
    if (!Log("begin", "add", {id, std::to_string(own.bucket)})) return Outcome::kFault;
    const std::vector<std::uint8_t> bytes = StressRecordBytes(Facts(id, own));
    const std::vector<host::KeyString> keys = StressRecordKeys(bytes);
    {
      host::HostBracket bracket(host_, host::HostDataSetKind::kFileDatabase);
      if (!bracket.IsOpen() || !host_.engine.error.ok) return Failed("add");
      isam::DataSet* ds = bracket.DataSet();
      isam::RecordRef recNo = 0;
      if (!isam::AddRecord(host_.engine, ds, recNo, bytes)) return Failed("add");
      for (int k = 1; k <= 2; ++k) {
        if (!isam::AddKey(host_.engine, ds, k, recNo, KeyOf(keys[k - 1]))) return Fault("add", "a key was refused");
      }
      if (!bracket.Close()) return Fault("add", "the bracket did not close cleanly");
    }
    owned_[id] = own;
    return Log("done", "add", {id, std::to_string(own.bucket)}) ? Outcome::kCommitted : Outcome::kFault;
  }

  Outcome DeleteRecord() {
    const auto it = AnyOwned();
    const std::string id = it->first;
    if (!Log("begin", "delete", {id})) return Outcome::kFault;
    const std::vector<std::uint8_t> bytes = StressRecordBytes(Facts(id, it->second));
    const std::vector<host::KeyString> keys = StressRecordKeys(bytes);
    {
      host::HostBracket bracket(host_, host::HostDataSetKind::kFileDatabase);
      if (!bracket.IsOpen() || !host_.engine.error.ok) return Failed("delete");
      isam::DataSet* ds = bracket.DataSet();
      const std::optional<isam::RecordRef> recNo = FindOwn(ds, id, bytes);
      if (!recNo) return Outcome::kFault;
      if (*recNo == 0) return Failed("delete");
      bool changed = false;
      for (int k = 3; k >= 1; --k) {
        if (keys[k - 1].empty()) continue;
        if (!isam::DeleteKey(host_.engine, ds, k, *recNo, KeyOf(keys[k - 1]))) {
          return changed ? Fault("delete", "a key could not be deleted") : Failed("delete");
        }
        changed = true;
      }
      if (!isam::DeleteRecord(host_.engine, ds, *recNo)) return Fault("delete", "the record could not be deleted");
      if (!bracket.Close()) return Fault("delete", "the bracket did not close cleanly");
    }
    owned_.erase(id);
    return Log("done", "delete", {id}) ? Outcome::kCommitted : Outcome::kFault;
  }

  // Tags an untagged record (its record rewritten, an entry added to key
  // 3) or untags a tagged one (the entry deleted, the record rewritten).
  Outcome ChangeTag() {
    const auto it = AnyOwned();
    const std::string id = it->first;
    OwnRecord changed = it->second;
    changed.tagged = !changed.tagged;
    const std::string operation = changed.tagged ? "tag" : "untag";
    if (!Log("begin", operation, {id})) return Outcome::kFault;
    const std::vector<std::uint8_t> before = StressRecordBytes(Facts(id, it->second));
    const std::vector<std::uint8_t> after = StressRecordBytes(Facts(id, changed));
    const std::vector<host::KeyString> tagKeys = StressRecordKeys(changed.tagged ? after : before);
    {
      host::HostBracket bracket(host_, host::HostDataSetKind::kFileDatabase);
      if (!bracket.IsOpen() || !host_.engine.error.ok) return Failed(operation);
      isam::DataSet* ds = bracket.DataSet();
      std::optional<isam::RecordRef> found = FindOwn(ds, id, before);
      if (!found) return Outcome::kFault;
      if (*found == 0) return Failed(operation);
      const isam::RecordRef recNo = *found;
      const isam::KeyView tag = KeyOf(tagKeys[2]);
      if (!changed.tagged && !isam::DeleteKey(host_.engine, ds, 3, recNo, tag)) return Failed(operation);
      if (!host::RunUnderLockRetry(host_, [&] { isam::PutRecord(host_.engine, ds, recNo, after, false); })) {
        return Fault(operation, "the record could not be rewritten");
      }
      if (changed.tagged && !isam::AddKey(host_.engine, ds, 3, recNo, tag)) return Fault(operation, "key 3 refused");
      if (!bracket.Close()) return Fault(operation, "the bracket did not close cleanly");
    }
    it->second = changed;
    return Log("done", operation, {id}) ? Outcome::kCommitted : Outcome::kFault;
  }

  // Within a bracket: the record number of this node's record id, read and
  // compared with what the node left in it. 0 when the lookup or the read
  // failed (nothing changed yet); nullopt after a fault (written to
  // standard error): the record is missing or not as the node left it.
  std::optional<isam::RecordRef> FindOwn(isam::DataSet* ds, const std::string& id,
                                         const std::vector<std::uint8_t>& expected) {
    const std::vector<host::KeyString> keys = StressRecordKeys(expected);
    isam::RecordRef recNo = 0;
    if (!host::RunUnderLockRetry(host_, [&] { isam::FindKey(host_.engine, ds, 1, recNo, KeyOf(keys[0])); })) {
      if (host_.engine.error.code == isam::code::kKeyNotFound) {
        Fault("lookup", id + " is not in key 1");
        return std::nullopt;
      }
      return 0;
    }
    std::vector<std::uint8_t> stored(expected.size());
    if (!host::RunUnderLockRetry(host_, [&] { isam::GetRecord(host_.engine, ds, recNo, stored, false); })) return 0;
    if (stored != expected) {
      Fault("lookup", id + " does not hold what this node wrote");
      return std::nullopt;
    }
    return recNo;
  }

  static isam::KeyView KeyOf(const host::KeyString& key) {
    return {reinterpret_cast<const std::uint8_t*>(key.data()), key.size()};
  }

  host::HostContext& host_;
  WorkerLog& log_;
  const int node_;
  std::mt19937 random_;
  int sequence_ = 0;
  int failed_ = 0;
  std::map<int, std::uint16_t> scanPosition_;
  std::map<std::string, OwnRecord> owned_;
};

int Run(const Arguments& args) {
  platform::PosixPlatform posix;
  platform::Platform services = posix.Services();
  isam::Engine engine(services);
  host::HostContext host(services, engine);
  // Lock waits show as the program's own run shows them.
  driver::LockWaitScreen lockWaitScreen(services.console);
  host.lockWait = &lockWaitScreen;
  host::ClearHostPaths(host);
  host.homePathGiven = args.home;
  if (!host::ReadHostConfig(host)) {
    std::cerr << "node " << args.node << ": the board at " << args.home << " cannot be read\n";
    return kExitUsage;
  }
  // The stress data set is this node's file database.
  host.filesDirectory = host.homePath + std::string(kStressDirectory);
  WorkerLog log(services.files, args.log);
  if (!log.Open()) {
    std::cerr << "node " << args.node << ": cannot create " << args.log << "\n";
    return kExitUsage;
  }
  NodeWorker worker(host, log, args);
  if (!worker.OpenEachDataSet()) {
    std::cerr << "node " << args.node << ": a data set cannot be opened (engine code " << engine.error.code << ")\n";
    return kExitFault;
  }
  std::cout << "node " << args.node << " started, seed " << args.seed << std::endl;
  // The slowest operation tells whether lock retries paused it (500 ms and more each).
  std::chrono::steady_clock::duration slowest{};
  for (int sequence = 1; sequence <= args.operations; ++sequence) {
    if (services.breakFlag.Raised()) return kExitStopped;
    std::cout << "op " << sequence << std::endl;  // a test may kill the node when it sees one
    const auto start = std::chrono::steady_clock::now();
    if (!worker.RunOperation(sequence)) return kExitFault;
    slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
  }
  std::cout << "node " << args.node << ": " << args.operations << " operations, " << worker.Failed()
            << " changed nothing, the slowest took "
            << std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count() << " ms" << std::endl;
  return worker.Failed() == 0 ? 0 : kExitSomeFailed;
}

}  // namespace
}  // namespace bf::test

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const std::optional<bf::test::Arguments> parsed = bf::test::ParseArguments(args);
  if (!parsed) {
    std::cerr << "usage: bramblefish-node-worker --home HOME --node N --seed S --operations M --log PATH\n";
    return bf::test::kExitUsage;
  }
  return bf::test::Run(*parsed);
}

/*
 * Compares a board on disk with what its nodes logged and returns the differences as lines of
 * text. BoardFiles runs first, because the other checks open their data sets in the lock mode of
 * the configuration it reads; when it fails, its finding is the whole result. The later checks
 * append to one shared list, and a failure in one does not stop the next. An operation that was
 * cut off may or may not have reached the disk, so the in-doubt entries of the expectation widen
 * what is accepted.
 */
#include "support/node_board_check.h"

#include <map>
#include <set>

#include "boardkit/board_reader.h"
#include "boardkit/engine_session.h"
#include "boardkit/keyed_data_set.h"
#include "boardkit/message_base_writer.h"
#include "boardkit/user_database_writer.h"
#include "boardkit/verify_board.h"
#include "host/message_header.h"
#include "isam/engine.h"
#include "isam/engine_api.h"
#include "isam/engine_error_text.h"
#include "isam/integrity_check.h"

namespace bf::test {
namespace {

constexpr std::string_view kHome = "C:\\WC\\";
constexpr std::string_view kUsers = "C:\\WC\\USERS\\ALLUSERS";
constexpr std::string_view kStressName = "C:\\WC\\STRESS\\ALLFILES";

using Facts = std::optional<StressRecordFacts>;

// Takes engine.error as it stands, so call it right after the engine call that failed.
std::string Code(const isam::Engine& engine) { return " (" + isam::EngineFailureText(engine.error) + ")"; }

std::string Describe(const Facts& f) {
  if (!f) return "absent";
  return "node " + std::to_string(f->node) + " operation " + std::to_string(f->sequence) + " bucket " +
         std::to_string(f->bucket) + (f->tagged ? " tagged" : " untagged");
}

// Two absent records are the same; an absent and a present one are not.
bool Same(const Facts& a, const Facts& b) {
  if (!a || !b) return a.has_value() == b.has_value();
  return a->id == b->id && a->node == b->node && a->sequence == b->sequence && a->bucket == b->bucket &&
         a->tagged == b->tagged;
}

class Checker {
 public:
  Checker(isam::Engine& engine, const NodeExpectation& e) : engine_(engine), e_(e) {}

  // The board's own files first: its lock mode says how its data sets open.
  bool BoardFiles() {
    std::string error;
    if (boardkit::ReadBoardFiles(engine_, kHome, board_, error)) return true;
    Add("the board cannot be read: " + error);
    return false;
  }

  void Messages() {
    // Posts are matched by conference and subject, not by number, so that a message stored under
    // the wrong number is reported as such and not as missing.
    std::set<std::pair<int, std::string>> seen;
    std::set<std::pair<int, int>> receivedMarkMessages;
    int markedUnlogged = 0;
    for (const int conference : kStressConferences) {
      const std::string where = "conference " + std::to_string(conference) + ": ";
      boardkit::MessageBaseContents contents;
      const std::string name = "C:\\WC\\MSGS\\MSG00" + std::to_string(conference);
      if (!boardkit::ReadMessageBase(engine_, name, contents, LockMode())) {
        Add(where + "the message base cannot be read" + Code(engine_));
        // The posts of an unreadable base never enter seen, so the loop over e_.posts reports them
        // missing as well.
        continue;
      }
      for (const boardkit::StoredMessage& m : contents.messages) {
        const host::MessageHeader& h = m.header;
        const std::string what = where + "message " + std::to_string(h.Number()) + " " + h.Subject();
        const std::pair<int, std::string> post{conference, h.Subject()};
        seen.insert(post);
        const auto logged = e_.posts.find(post);
        if (logged == e_.posts.end()) {
          // The post in doubt may be stored without having been logged, so it alone is let through
          // here.
          if (e_.postInDoubt != post) Add(what + " was never logged");
        } else if (h.Number() != logged->second.number || h.Addressee() != logged->second.addressee) {
          Add(what + " to " + h.Addressee() + " was logged as message " + std::to_string(logged->second.number) +
              " to " + logged->second.addressee);
        }
        const bool received = h.HasFlag(host::kMessageReceived);
        const bool marked = e_.marks.contains({conference, h.Number()});
        // Only messages to kMarkAddressee may be received. One without a logged mark is counted
        // first and judged after all conferences, since the mark in doubt can account for one of
        // them.
        if (h.Addressee() != kMarkAddressee) {
          if (received) Add(what + " to a caller is marked received");
        } else if (received) {
          receivedMarkMessages.insert({conference, h.Number()});
          if (!marked) ++markedUnlogged;
        }
      }
    }
    // The other direction: a logged post must be stored, with no allowance for doubt.
    for (const auto& [post, logged] : e_.posts) {
      if (!seen.contains(post)) {
        Add("conference " + std::to_string(post.first) + ": logged message " + std::to_string(logged.number) + " " +
            post.second + " is missing");
      }
    }
    // A logged mark fails here if its message is gone, is not flagged received or goes to another
    // addressee, as none of these enter receivedMarkMessages.
    for (const auto& [message, nodes] : e_.marks) {
      if (!receivedMarkMessages.contains(message)) {
        Add("conference " + std::to_string(message.first) + ": message " + std::to_string(message.second) +
            " was logged marked and is no received message to " + std::string(kMarkAddressee));
      }
      // A message may be marked by one node only; two nodes here mean both took the same message
      // as unmarked.
      if (nodes.size() > 1) {
        Add("conference " + std::to_string(message.first) + ": message " + std::to_string(message.second) +
            " was marked by " + std::to_string(nodes.size()) + " nodes");
      }
    }
    // With a mark in doubt, one unlogged mark passes and two are reported; without one, a single
    // unlogged mark is reported.
    if (markedUnlogged > (e_.markInDoubt ? 1 : 0)) {
      Add(std::to_string(markedUnlogged) + " messages to " + std::string(kMarkAddressee) +
          " are received without a logged mark");
    }
  }

  // Checks one direction only: a logged post must have set its addressee's flag for that
  // conference, but a flag with no logged post behind it is not reported.
  void NewMailFlags() {
    std::vector<boardkit::StoredUser> users;
    if (!boardkit::ReadUserDatabase(engine_, kUsers, users, LockMode())) {
      Add("the user database cannot be read" + Code(engine_));
      return;
    }
    std::map<std::string, host::UserRecord> byName;
    for (const boardkit::StoredUser& u : users) byName.emplace(u.record.Name(), u.record);
    for (const auto& [post, logged] : e_.posts) {
      // Posts to kMarkAddressee are not looked up among the users.
      if (logged.addressee == kMarkAddressee) continue;
      const auto user = byName.find(logged.addressee);
      if (user == byName.end()) {
        // The cut post's own flag may have left its caller out of the
        // index the users are read in.
        if (!e_.postInDoubt) Add("caller " + logged.addressee + " is missing");
      } else if (!user->second.NewMail(post.first)) {
        Add(logged.addressee + " has no new-mail flag in conference " + std::to_string(post.first) + " after " +
            post.second);
      }
    }
  }

  void BoardTotals() {
    if (!board_.nodeInfo) {
      Add("NODEINFO.DAT cannot be read");
      return;
    }
    const std::int32_t posts = static_cast<std::int32_t>(e_.posts.size());
    const std::int32_t total = board_.nodeInfo->TotalMessages();
    // With 40 logged posts a total of 40 passes, and 41 passes only while a post is in doubt, as
    // it may have been counted but not logged.
    if (total == posts || (e_.postInDoubt && total == posts + 1)) return;
    Add("NODEINFO.DAT counts " + std::to_string(total) + " messages posted, the logs " + std::to_string(posts));
  }

  void StressRecords() {
    boardkit::EngineSession session(engine_, isam::kMinimalCache, LockMode());
    isam::DataSet* ds = nullptr;
    if (!session.Open(kStressName, true, ds)) {
      Add("the stress data set cannot be opened" + Code(engine_));
      return;
    }
    const isam::IntegrityReport integrity = isam::CheckIntegrity(engine_, *ds);
    // An unsound data set is reported and still read, so the findings on single records follow.
    if (!integrity.Sound()) Add("the stress data set is not sound:\n" + integrity.Text());
    const boardkit::RecordRules rules{
        .keysOf = [](ConstBytes r) { return StressRecordKeys(r); },
        .nameOf = [](ConstBytes r) { return "stress record " + std::string(r.begin(), r.begin() + kStressIdLength); },
        .problemsOf =
            [](ConstBytes r) {
              return ReadStressRecord(r) ? std::vector<std::string>{}
                                         : std::vector<std::string>{"not as a node writes it"};
            },
        .warningsOf = {}};
    for (const boardkit::RecordFinding& f : boardkit::CheckRecordKeys(engine_, ds, rules)) {
      Add("stress data set, key " + std::to_string(f.key) + " record " + std::to_string(f.recNo) + ": " + f.text);
    }
    std::vector<boardkit::StoredRecord> stored;
    if (!boardkit::ReadRecordsInKeyOrder(engine_, ds, 1, stored)) {
      Add("the stress data set cannot be read in key order" + Code(engine_));
      return;
    }
    std::map<std::string, StressRecordFacts> found;
    for (const boardkit::StoredRecord& r : stored) {
      // A record that ReadStressRecord rejects is left out, so a logged id found only in such a
      // record counts as absent below.
      if (const Facts facts = ReadStressRecord(r.bytes)) found[facts->id] = *facts;
    }
    // The ids of both sides are joined, so that a logged record missing from the data set and a
    // stored record missing from the logs both come up.
    std::set<std::string> ids;
    for (const auto& [id, facts] : e_.records) ids.insert(id);
    for (const auto& [id, facts] : found) ids.insert(id);
    for (const std::string& id : ids) {
      const Facts logged = e_.records.contains(id) ? Facts(e_.records.at(id)) : std::nullopt;
      const Facts there = found.contains(id) ? Facts(found.at(id)) : std::nullopt;
      // For the id in doubt, the state before or after the cut operation passes and its entry in
      // e_.records is not consulted. If the operation moved a record from bucket 2 to 3, either
      // bucket passes, but 4 is reported.
      if (e_.recordInDoubt && e_.recordInDoubt->id == id) {
        if (!Same(there, e_.recordInDoubt->before) && !Same(there, e_.recordInDoubt->after)) {
          Add("stress record " + id + " is " + Describe(there) + ", neither as before nor as after the cut operation");
        }
      } else if (!Same(there, logged)) {
        Add("stress record " + id + " is " + Describe(there) + ", logged " + Describe(logged));
      }
    }
  }

  // Moves the list out, so it can be called only on a checker given up with std::move.
  std::vector<std::string> Differences() && { return std::move(differences_); }

 private:
  void Add(std::string text) { differences_.push_back(std::move(text)); }

  // Meaningful only after BoardFiles has filled board_.
  std::uint8_t LockMode() const { return board_.config.NetworkType(); }

  // The engine and the expectation are held by reference and must outlive the checker.
  isam::Engine& engine_;
  const NodeExpectation& e_;
  boardkit::BoardFiles board_;
  std::vector<std::string> differences_;
};

}  // namespace

std::vector<std::string> BoardAgainstLogs(isam::Engine& engine, const NodeExpectation& expectation) {
  Checker checker(engine, expectation);
  if (!checker.BoardFiles()) return std::move(checker).Differences();
  checker.Messages();
  checker.NewMailFlags();
  checker.BoardTotals();
  checker.StressRecords();
  return std::move(checker).Differences();
}

}  // namespace bf::test

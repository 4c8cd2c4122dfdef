/*
 * Replays one node worker's log into the shared expectation: AddWorkerLog feeds the lines in order
 * to a LogReplay, which pairs each begin with its end and books an operation's effect only when
 * the end says it was done. Whatever is still open after the last line goes to Finish, so that
 * call must come last. Calls for several workers add up in the same NodeExpectation, and broken
 * log rules become entries in its problems rather than stopping the replay.
 */
#include "support/node_expectation.h"

#include <charconv>

namespace bf::test {
namespace {

// The whole text must be a number: "12" gives 12, while "12x" and "" give nullopt, so a damaged
// field is not taken for a shorter number.
std::optional<int> Number(const std::string& text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

class LogReplay {
 public:
  LogReplay(NodeExpectation& e, int node) : e_(e), node_(node) {}

  void Begin(const LogLine& line) {
    if (open_) Problem(line, "begins while operation " + std::to_string(open_->sequence) + " is open");
    // The new begin replaces the open one even after a problem, so the next end is matched against
    // the latest begin.
    open_ = line;
  }

  void End(const LogLine& line) {
    // Sequence and operation must both match the open begin. On a mismatch nothing is applied, and
    // the open operation is dropped below all the same.
    if (!open_ || open_->sequence != line.sequence || open_->operation != line.operation) {
      Problem(line, "ends an operation that did not begin");
    } else if (line.state == "failed") {
      ++e_.failed;
    } else if (!Apply(line)) {
      Problem(line, "cannot be read as a " + line.operation);
    }
    open_.reset();
  }

  // The operation still open at the end of the log.
  void Finish(bool killed) {
    if (!open_) return;
    if (!killed) {
      Problem(*open_, "was begun and never ended");
      return;
    }
    const LogLine& line = *open_;
    e_.cutOperation = "node " + std::to_string(node_) + " " + line.operation + " " + std::to_string(line.sequence);
    const std::vector<std::string>& f = line.fields;
    if (line.operation == "post" && f.size() >= 2) {
      // A begin has no message number yet, so the token is field 1 here but field 2 in the done
      // line that Apply reads.
      if (const std::optional<int> conference = Number(f[0])) e_.postInDoubt = {{*conference, f[1]}};
    } else if (line.operation == "mark" && !f.empty()) {
      e_.markInDoubt = Number(f[0]);
    } else if (line.operation == "add" && f.size() >= 2) {
      const std::optional<int> bucket = Number(f[1]);
      e_.recordInDoubt =
          RecordInDoubt{f[0], std::nullopt, StressRecordFacts{f[0], node_, line.sequence, bucket.value_or(0), false}};
    } else if (!f.empty() && e_.records.contains(f[0])) {
      // Both states start as the record stands now. A delete then empties the after state; tag and
      // untag change only its flag.
      RecordInDoubt doubt{f[0], e_.records.at(f[0]), e_.records.at(f[0])};
      if (line.operation == "delete") doubt.after.reset();
      if (line.operation == "tag" || line.operation == "untag") doubt.after->tagged = line.operation == "tag";
      e_.recordInDoubt = doubt;
    } else {
      Problem(line, "is open and cannot be read");
    }
  }

 private:
  bool Apply(const LogLine& line) {
    const std::vector<std::string>& f = line.fields;
    if (line.operation == "post") {
      if (f.size() != 4) return false;
      const std::optional<int> conference = Number(f[0]), number = Number(f[1]);
      if (!conference || !number) return false;
      // Keyed by token, since the number is known only once the post is done: "1, 57, N3-000017,
      // ANNE ADDER" becomes posts[{1, "N3-000017"}] = {57, "ANNE ADDER"}.
      e_.posts[{*conference, f[2]}] = {*number, f[3]};
      return true;
    }
    if (line.operation == "mark") {
      if (f.size() != 2) return false;
      const std::optional<int> conference = Number(f[0]), number = Number(f[1]);
      if (!conference || !number) return false;
      // Number 0 means the worker found nothing to mark. Nodes are appended, not overwritten, so a
      // message marked twice keeps both.
      if (*number != 0) e_.marks[{*conference, *number}].push_back(node_);
      return true;
    }
    if (f.empty()) return false;
    const std::string& id = f[0];
    if (line.operation == "add") {
      const std::optional<int> bucket = f.size() == 2 ? Number(f[1]) : std::nullopt;
      if (!bucket || e_.records.contains(id)) return false;
      e_.records[id] = {id, node_, line.sequence, *bucket, false};
      return true;
    }
    const auto it = e_.records.find(id);
    // A worker may change only records it added itself, which makes the result independent of the
    // order in which the workers' logs are replayed.
    if (it == e_.records.end() || it->second.node != node_) return false;
    if (line.operation == "delete") {
      e_.records.erase(it);
      return true;
    }
    if (line.operation == "tag" || line.operation == "untag") {
      it->second.tagged = line.operation == "tag";
      return true;
    }
    return false;
  }

  void Problem(const LogLine& line, const std::string& what) {
    e_.problems.push_back("node " + std::to_string(node_) + " " + line.operation + " " + std::to_string(line.sequence) +
                          " " + what);
  }

  NodeExpectation& e_;
  const int node_;
  std::optional<LogLine> open_;
};

}  // namespace

void AddWorkerLog(NodeExpectation& expectation, int node, const std::vector<LogLine>& log, bool killed) {
  LogReplay replay(expectation, node);
  for (const LogLine& line : log) {
    if (line.state == "begin") replay.Begin(line);
    else replay.End(line);
  }
  replay.Finish(killed);
}

}  // namespace bf::test

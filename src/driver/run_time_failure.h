// A run-time failure: the one failure the run does not handle itself (the
// log cannot be written, a work file cannot be deleted, memory is
// exhausted). It is thrown where it happens and caught by the run, which
// then ends through the fatal-error report (fatal_exit.h) with the
// failure's number as the Exit Code and its site on the Address line.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

namespace bf::driver {

// The run-time failure numbers shown as Exit Code (255 is Ctrl-Break,
// platform::kCtrlBreakExitCode).
namespace failure_number {
inline constexpr int kLogWrite = 101;        // BRAMBIX.LOG cannot be opened, created, written or closed
inline constexpr int kWorkFileDelete = 102;  // a work file cannot be deleted
inline constexpr int kOutOfMemory = 203;     // the heap is exhausted
inline constexpr int kUnexpected = 217;      // any other failure that escaped the run
}  // namespace failure_number

// Where a failure happened: the second number of the Address line
// (HexText(0) + ":" + HexText(site), so the log check is "00:01").
enum class FailureSite : std::uint8_t {
  kLogCheck = 1,        // before the first conference: the log cannot be appended to or created
  kLogWrite = 2,        // writing one log line
  kWorkFileDelete = 3,  // deleting a work file
  kMemory = 4,          // an allocation
  kUnexpected = 5,      // an unforeseen failure caught by the run
};

class RunTimeFailure : public std::exception {
 public:
  // detail: what failed and why, in words, for the sysop's line on standard
  // error ("cannot write the log C:\WC\BRAMBIX.LOG: access denied").
  RunTimeFailure(int number, FailureSite site, std::string detail = {})
      : number_(number), site_(site), detail_(std::move(detail)) {}

  int number() const { return number_; }
  FailureSite site() const { return site_; }
  const std::string& detail() const { return detail_; }
  const char* what() const noexcept override { return "run-time failure"; }

 private:
  int number_;
  FailureSite site_;
  std::string detail_;
};

}  // namespace bf::driver

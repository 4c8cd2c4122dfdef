/*
 * Words the outcome of a request as a dated line and appends it to the log, and can tell
 * beforehand whether that would work. The three request functions build the text and hand it to
 * WriteLogLine, which takes the clock and home path from the run state, formats the line, then
 * opens, writes and closes the file. A failure there is thrown as a RunTimeFailure, while
 * LogCanBeWritten returns false with a reason.
 */
#include "driver/activity_log.h"

#include <array>

#include "driver/number_text.h"
#include "driver/printable_text.h"
#include "driver/request.h"
#include "driver/run_state.h"
#include "driver/run_time_failure.h"
#include "host/failure_text.h"
#include "host/upper_case.h"
#include "platform/text_file.h"

namespace bf::driver {
namespace {

// Indexed by the numeric value of RequestResult, so the order here must follow that enum. Entry 0
// doubles as the fallback.
constexpr std::array<std::string_view, 10> kLogReasons = {
    "<UNKNOWN!>",        "Incorrect password.",     "File offline.",     "File being uploaded.",    "File on CD.",
    "File failed scan.", "No access to file area.", "User above ratio.", "User above daily limit.", "File not found.",
};

std::string AskedFile(const Request& request) { return host::UpperCase(request.asked.fileName); }

std::string TwoDigits(int v) { return ZeroPadded(v, 2); }

// No separator is inserted, so homePath must already end in one.
std::string LogPath(std::string_view homePath) { return std::string(homePath) + std::string(kLogFileName); }

[[noreturn]] void LogFailure(RunState& run, const std::string& path, platform::DosStatus status) {
  throw RunTimeFailure(failure_number::kLogWrite, FailureSite::kLogWrite,
                       "cannot write the log " + host::DescribeFailure(run.platform.files, path, status.error));
}

// Gives the checks below a one-line exit: it stores the reason if the caller wants one and returns
// false.
bool Fails(std::string* why, std::string text) {
  if (why != nullptr) *why = std::move(text);
  return false;
}

// The directory part of homePath: what a new log would be created in.
std::string_view HomeDirectory(std::string_view homePath) {
  // A bare drive ("C:\") or the root stays as it is; otherwise the final
  // separator goes.
  if (homePath.size() > 1 && (homePath.back() == '\\' || homePath.back() == '/') &&
      !(homePath.size() == 3 && homePath[1] == ':'))
    homePath.remove_suffix(1);
  // "C:\WC\" becomes "C:\WC", while "C:\" comes back whole, since "C:" would mean the drive's
  // current directory.
  return homePath;
}

}  // namespace

// For 5 March 2024, 09:07, the line starts "05-03-24 09:07" and two blanks. That prefix takes 16
// characters, which leaves 239 for the text before the cut at 255.
std::string FormatLogLine(const platform::LocalDateTime& t, std::string_view text) {
  std::string line = TwoDigits(t.day) + "-" + TwoDigits(t.month) + "-" + TwoDigits(t.year % 100) + " " +
                     TwoDigits(t.hour) + ":" + TwoDigits(t.minute) + "  " + ReplaceControlBytes(text);
  if (line.size() > kLogLineLimit) line.resize(kLogLineLimit);
  return line;
}

void WriteLogLine(RunState& run, std::string_view text) {
  const std::string line = FormatLogLine(run.platform.clock.Now(), text);
  const std::string path = LogPath(run.host.homePath);
  platform::TextFileWriter log(run.platform.files);
  // Each step is checked before the next, so a log that did not open is never written to.
  if (const platform::DosStatus s = log.AppendExclusive(path, run.platform); !s.ok()) LogFailure(run, path, s);
  if (const platform::DosStatus s = log.WriteLine(line); !s.ok()) LogFailure(run, path, s);
  // Closed explicitly so that a failing close is reported too.
  if (const platform::DosStatus s = log.Close(); !s.ok()) LogFailure(run, path, s);
}

void LogHelpSent(RunState& run, const Request& request) {
  WriteLogLine(run, "Help sent to user " + request.asked.fromName);
}

void LogGranted(RunState& run, const Request& request) {
  WriteLogLine(run, "User: " + request.asked.fromName + " File: " + AskedFile(request));
}

void LogRefused(RunState& run, const Request& request) {
  WriteLogLine(run, "User: " + request.asked.fromName + " denied " + AskedFile(request) + " because " +
                        std::string(LogReason(request.result)));
}

std::string_view LogReason(RequestResult result) {
  // A value of 10 or more lies past the table and falls back to entry 0; a negative one becomes a
  // huge index and does the same.
  const auto index = static_cast<std::size_t>(result);
  // A value no evaluation sets reads as no reason recorded.
  return kLogReasons[index < kLogReasons.size() ? index : 0];
}

bool LogCanBeWritten(platform::FileSystem& files, std::string_view homePath, std::string* why) {
  const std::string path = LogPath(homePath);
  const platform::DosResult<platform::FileAttributes> log = files.GetAttributes(path);
  // A failed query is not the same as a missing log, which is a successful query with exists
  // false.
  if (!log.ok()) return Fails(why, host::DescribeFailure(files, path, log.status.error));
  if (log.value.exists) {
    if (log.value.directory) return Fails(why, host::PathOnThisMachine(files, path) + ": is a directory");
    // Read-write access tests the right to write without changing the file's contents.
    const platform::DosResult<platform::DosHandle> opened = files.Open(path, platform::kAccessReadWrite);
    if (!opened.ok()) return Fails(why, host::DescribeFailure(files, path, opened.status.error));
    const platform::DosStatus closed = files.Close(opened.value);
    // Fails runs only when the close failed, so why stays untouched on success.
    return closed.ok() || Fails(why, host::DescribeFailure(files, path, closed.error));
  }
  // From here on the log is missing, so the answer depends on the directory it would be created
  // in.
  const std::string_view directory = HomeDirectory(homePath);
  const platform::DosResult<platform::FileAttributes> home = files.GetAttributes(directory);
  if (!home.ok()) return Fails(why, host::DescribeFailure(files, path, home.status.error));
  if (!home.value.exists || !home.value.directory)
    return Fails(why, host::PathOnThisMachine(files, path) + ": its directory does not exist");
  // Judged by the directory's read-only attribute, because trying it out would create the file.
  if (home.value.readOnly)
    return Fails(why, host::PathOnThisMachine(files, path) + ": it cannot be created, its directory is not writable");
  return true;
}

}  // namespace bf::driver

// BRAMBIX.LOG in the home directory: one dated line per handled request,
// only ever appended to, never read. The file is opened and closed for each
// line, so a line is on disk as soon as its request has been handled. Runs
// on other nodes append to the same log: each line is appended under the
// log's writer lock, whole, so lines never mix nor overwrite each other.
//
// A line: "DD-MM-YY HH:MM", two blanks, the text; cut at 255 characters;
// CR LF. Control bytes in the text (below 20h, and 7Fh) are written as "?",
// so outside text cannot forge a line or carry terminal escapes.
#pragma once

#include <string>
#include <string_view>

#include "driver/request_result.h"
#include "platform/clock.h"
#include "platform/file_system.h"

namespace bf::driver {

struct RunState;
struct Request;

inline constexpr std::string_view kLogFileName = "BRAMBIX.LOG";
inline constexpr std::size_t kLogLineLimit = 255;

// The log line for text written at t, without its line end.
std::string FormatLogLine(const platform::LocalDateTime& t, std::string_view text);

// Appends one dated line (the local time of run.platform.clock) to HomePath
// + "BRAMBIX.LOG", creating the file when it is missing; an existing log is
// never truncated. Throws RunTimeFailure (failure_number::kLogWrite,
// FailureSite::kLogWrite, the path and the reason as its detail) when the file can be neither opened nor created,
// or writing or closing fails.
void WriteLogLine(RunState& run, std::string_view text);

// The lines a handled request leaves, written as WriteLogLine writes:
//   help sent  "Help sent to user " + caller
//   granted    "User: " + caller + " File: " + FILE
//   refused    "User: " + caller + " denied " + FILE + " because " + the
//              reason for its result
void LogHelpSent(RunState& run, const Request& request);
void LogGranted(RunState& run, const Request& request);
void LogRefused(RunState& run, const Request& request);

// The reason the log gives for a refusal ("<UNKNOWN!>" for a value outside
// the table).
std::string_view LogReason(RequestResult result);

// Whether the log could be written, found without writing to it: an existing
// log opens for writing (and is closed again untouched); a missing one could
// be created, its directory being a writable directory. Nothing is created.
// When it could not, why (when given) says which file and why, in words.
bool LogCanBeWritten(platform::FileSystem& files, std::string_view homePath, std::string* why = nullptr);

}  // namespace bf::driver

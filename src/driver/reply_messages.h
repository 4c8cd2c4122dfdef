// The replies: every request that reaches a decision is answered with a
// private message in its conference, to the caller, from the sysop: the
// file as an attachment with a covering text, the file with a ratio
// warning, the help text, or the reason for a refusal. The message writer
// (host/message_writer.h) stores it and puts the tag line under it.
//
// Each kind may come from a template of the sysop's, a .MSG file in the
// program's current directory (the bare name) whose macros are expanded
// (host/template_expansion.h); otherwise its built-in text is sent:
//
//   refusal, Password      PASSWORD.MSG
//   refusal, AboveRatio    RATIO.MSG
//   refusal, AboveDaily    DAILY.MSG
//   refusal, any other     built-in text always
//   help                   HELP.MSG
//   file                   FREE.MSG (a free download only), then TOMCAT.MSG
//                          (the caller's attached-files setting off only),
//                          then OKAY.MSG: the first that applies and exists
//   ratio warning          RATIOW.MSG
//
// A template exists when it opens for reading and writing: one marked
// read-only counts as absent. One that cannot be expanded falls back to the
// built-in text. The expanded work file is deleted after posting; a work
// file that cannot be deleted is a run-time failure.
//
// Values from callers and uploaders (the requested name, the file's name
// and description) go into the built-in texts made safe for a message
// (host::MessageSafeText): they cannot end a line or the text early, or
// carry terminal controls to other callers' readers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/request_result.h"
#include "platform/file_system.h"

namespace bf::driver {

struct RunState;
struct Request;

inline constexpr std::string_view kReplySubject = "File Request";
inline constexpr std::string_view kHelpReplySubject = "File Request Help";

inline constexpr std::string_view kPasswordTemplate = "PASSWORD.MSG";
inline constexpr std::string_view kRatioTemplate = "RATIO.MSG";
inline constexpr std::string_view kDailyTemplate = "DAILY.MSG";
inline constexpr std::string_view kHelpTemplate = "HELP.MSG";
inline constexpr std::string_view kFreeTemplate = "FREE.MSG";
inline constexpr std::string_view kTomCatTemplate = "TOMCAT.MSG";
inline constexpr std::string_view kOkayTemplate = "OKAY.MSG";
inline constexpr std::string_view kRatioWarningTemplate = "RATIOW.MSG";

// The reason line of the built-in refusal for a result ("<UNKNOWN!>" for a
// value outside the table).
std::string_view RefusalReason(RequestResult result);

// The built-in texts, line by line. requestedName is the request's file
// name as the caller wrote it (shown upper-cased).
std::vector<std::string> RefusalText(std::string_view requestedName, RequestResult result);
std::vector<std::string> HelpText();

// What the built-in file and ratio-warning replies say.
struct FileReplyFacts {
  std::string requestedName;      // the request's file name
  std::string fileName;           // the file record's name
  std::string description;        // the file record's description
  std::string downloadCount;      // the caller's total downloads, in decimal
  std::string downloadKilobytes;  // the caller's total kilobytes downloaded
  bool freeDownload = false;
  bool attachedFilesOff = false;  // the caller's attached-files setting is 0
};
// Ends with the line "*EOM*", which is not stored.
std::vector<std::string> FileReplyText(const FileReplyFacts& facts);
std::vector<std::string> RatioWarningText(const FileReplyFacts& facts);

// The refusal's template for a result; none for the results that always
// get the built-in text.
std::optional<std::string_view> RefusalTemplate(RequestResult result);
// The file reply's template, by the table above; none when no template
// applies and exists.
std::optional<std::string_view> FileReplyTemplate(platform::FileSystem& files, const FileReplyFacts& facts);

// True when the file opens for reading and writing (it is closed again at
// once); a missing file, a directory and a read-only file count as absent.
bool TemplateExists(platform::FileSystem& files, std::string_view name);

// Deletes the file. Throws RunTimeFailure (kWorkFileDelete) when it
// cannot be deleted.
void DeleteWorkFile(RunState& run, std::string_view name);

// The refusal for request.result, no attachment; true when it was
// stored. The caller is looked up again for a template's macros.
bool SendRefusalReply(RunState& run, const Request& request);
// The help reply, no attachment; true when it was stored.
bool SendHelpReply(RunState& run, const Request& request);

// How a reply with the file attached went.
struct FileReplySent {
  bool stored = false;
  // Not stored because the copy of the file could not be made (nothing was
  // posted).
  bool attachmentFailed = false;
  // The copy the writer made (the last one, for a template of several
  // parts); the file's own path when it made none.
  std::string attachedPath;
};
// The file reply with request.filePath attached.
FileReplySent SendFileReply(RunState& run, const Request& request);
// The same with the ratio warning.
FileReplySent SendRatioWarningReply(RunState& run, const Request& request);

}  // namespace bf::driver

/*
 * Builds the replies to a request and hands them to the host's message writer. Each sending
 * function picks a template name or none, builds the built-in lines in advance and passes both to
 * Send, which tries the template first and falls back to the lines. One Reply goes by reference
 * down to the writer and brings back the kind of failure and the path of the attached copy. The
 * file replies show the download texts held in the request, so these must be set before the call.
 */
#include "driver/reply_messages.h"

#include <array>

#include "driver/request.h"
#include "driver/run_state.h"
#include "driver/run_time_failure.h"
#include "host/failure_text.h"
#include "host/host_config.h"
#include "host/message_text.h"
#include "host/message_writer.h"
#include "host/node_info.h"
#include "host/template_expansion.h"
#include "host/upper_case.h"
#include "host/user_database.h"

namespace bf::driver {
namespace {

// Every reply is private (the writer's first flag).
constexpr bool kPrivateReply = true;

// Indexed by the numeric value of RequestResult, so the order must follow that enumeration. Entry
// 0 also serves any value past the end.
constexpr std::array<std::string_view, 10> kRefusalReasons = {
    "<UNKNOWN!>",
    "Incorrect password given.",
    "File is stored offline.",
    "File is being uploaded.",
    "File is stored on CD.",
    "File failed the scan.",
    "You do not have access to that file area.",
    "You are above your file ratio.",
    "You are above your daily limit.",
    "The file wasn't found.",
};

// The requested name as the texts show it.
std::string ShownName(std::string_view requestedName) { return host::MessageSafeText(host::UpperCase(requestedName)); }

// Lines 1 to 9 of the file and ratio-warning replies.
std::vector<std::string> FileReplyOpening(const FileReplyFacts& f) {
  // The name and description are outside text and need MessageSafeText; the two totals are decimal
  // text made from numbers and go in as they are.
  return {
      "Hi There!",
      "",
      "The file you requested to download has been attached to this message",
      "",
      "    File: " + host::MessageSafeText(f.fileName),
      "    Desc: " + host::MessageSafeText(f.description),
      "",
      "You have now downloaded a total of " + f.downloadCount + " files (" + f.downloadKilobytes + " Kb)",
      "",
  };
}

void Append(std::vector<std::string>& lines, std::initializer_list<std::string> more) {
  lines.insert(lines.end(), more.begin(), more.end());
}

// The sender's name on every reply; the blank stays even when one part is empty.
std::string SysopName(const RunState& run) {
  const host::MakeWildConfig& config = run.host.makeWildConfig;
  return config.SysopFirstName() + " " + config.SysopLastName();
}

// A reply to send, as every writer below fills it in.
struct Reply {
  // A view, not a copy: it must refer to text that outlives the reply, as the header's constants
  // do.
  std::string_view subject = kReplySubject;
  std::string attachPath;  // empty: no attachment
  host::ReplyFailure failure = host::ReplyFailure::kNone;
};

// reply is not const because the writer reports through it: the failure kind, and the copy's path
// in place of the attachment's.
bool PostBuiltIn(RunState& run, const Request& request, Reply& reply, const std::vector<std::string>& lines) {
  return host::PostTextReply(run.host, request.conference, request.asked.fromName, SysopName(run), reply.subject,
                             kPrivateReply, lines, reply.attachPath, run.tagLine, &reply.failure);
}

// Sends the reply from the template: the board's totals and the caller's
// record go into its macros, the expanded work file is posted and deleted.
// nullopt when the template cannot be expanded (the built-in text is to be
// sent instead); else whether the reply was stored.
std::optional<bool> PostFromTemplate(RunState& run, const Request& request, std::string_view templateName,
                                     const host::UserRecord& caller, Reply& reply) {
  host::NodeInfoRecord node;  // the totals read as 0 when NODEINFO.DAT cannot be read (its line is written)
  host::ReadNodeInfo(run.host, node);
  std::string workFile;
  // A failure here comes before anything is posted, so the built-in text can still be sent without
  // the caller getting two replies.
  if (!host::ExpandTemplate(run.host, templateName, workFile, caller, node, /*hasFileInfo=*/true, request.requestedFile,
                            request.requestedFileDescription)) {
    return std::nullopt;
  }
  const bool stored =
      host::PostFileReply(run.host, request.conference, request.asked.fromName, SysopName(run), reply.subject,
                          kPrivateReply, workFile, reply.attachPath, run.tagLine, &reply.failure);
  // Done whether or not the reply was stored, and only after posting, which reads the file. If the
  // deletion throws, the posting's result is not returned.
  DeleteWorkFile(run, workFile);
  return stored;
}

// A reply from the chosen template when there is one and it can be
// expanded, else from the built-in lines.
bool Send(RunState& run, const Request& request, std::optional<std::string_view> templateName,
          const host::UserRecord& caller, Reply& reply, const std::vector<std::string>& builtIn) {
  if (templateName) {
    // The condition tests whether there is an answer, not what it is. A template that was expanded
    // but not stored gives false, which is returned as it is; only nullopt goes on to the built-in
    // lines.
    if (const std::optional<bool> stored = PostFromTemplate(run, request, *templateName, caller, reply)) return *stored;
  }
  return PostBuiltIn(run, request, reply, builtIn);
}

// The evaluation charges its copy of the caller before it makes these texts, so a caller with 7
// downloads on record is shown 8 after a charged request, and 7 after a free one.
FileReplyFacts FactsOf(const Request& request) {
  FileReplyFacts facts;
  facts.requestedName = request.asked.fileName;
  facts.fileName = request.file.Name();
  facts.description = request.file.Description();
  facts.downloadCount = request.downloadCountText;
  facts.downloadKilobytes = request.downloadKilobytesText;
  facts.freeDownload = request.freeDownload;
  facts.attachedFilesOff = request.caller.AttachedFilesSetting() == 0;
  return facts;
}

// The file and ratio-warning replies: the file attached, and afterwards
// the path of the copy the writer made in its place.
FileReplySent SendWithFile(RunState& run, const Request& request, std::optional<std::string_view> templateName,
                           const std::vector<std::string>& builtIn) {
  Reply reply;
  reply.attachPath = request.filePath;
  FileReplySent sent;
  sent.stored = Send(run, request, templateName, request.caller, reply, builtIn);
  // Only a failed copy of the file sets this. After any other failure just stored is false, and
  // the evaluation then reports the message base as the cause.
  sent.attachmentFailed = reply.failure == host::ReplyFailure::kAttachment;
  sent.attachedPath = reply.attachPath;
  return sent;
}

std::optional<std::string_view> IfExists(platform::FileSystem& files, std::string_view name) {
  // The result views the same characters as name, so name must be lasting text, such as a template
  // constant.
  if (TemplateExists(files, name)) return name;
  return std::nullopt;
}

}  // namespace

std::string_view RefusalReason(RequestResult result) {
  // With ten entries, 9 gives the last reason and 10 falls back to entry 0. A negative value turns
  // into a huge index and falls back too.
  const auto index = static_cast<std::size_t>(result);
  return kRefusalReasons[index < kRefusalReasons.size() ? index : 0];
}

// The name is the caller's own text and is made safe by ShownName; the reason comes from the fixed
// table and needs no such step.
std::vector<std::string> RefusalText(std::string_view requestedName, RequestResult result) {
  return {
      "Hi There!",
      "",
      "You were unable to download the file " + ShownName(requestedName) + " because: ",
      "",
      std::string(10, ' ') + std::string(RefusalReason(result)),
      "",
      "Thank you,",
      "Sysop.",
  };
}

std::vector<std::string> HelpText() {
  return {
      "Hi There!",
      "",
      "You requested help on how to use the \"File Request\" feature on this BBS.",
      "",
      "This feature will make it much easier for people who regularly use the",
      "TomCat feature of WildCat to download file. Up until now you have had to",
      "log into the BBS and enter the \"File\" menu in order to download a file.",
      "Now, you can simply send a message to \"FILE REQUEST\" with the subject line",
      "containing the name of the file you wish to receive. If the file you want",
      "to download is protected with a password, then simply add the password",
      "after the file name in the subject line (separated by a space).",
      "",
      "In order to receive the files, you must configure TomCat to allow \"attached",
      "files\" to be added to your QWK file. This can be done via the \"Configuration",
      "Menu\" within TomCat. If you have any problems with setting this up, then",
      "contact your Sysop.",
      "",
      "Thank you for using Bramblefish.",
      "",
  };
}

// The two notes are independent of each other: with neither, the text has 9 + 3 = 12 lines; with
// both, 9 + 3 + 10 + 3 = 25.
std::vector<std::string> FileReplyText(const FileReplyFacts& facts) {
  std::vector<std::string> lines = FileReplyOpening(facts);
  if (facts.freeDownload) {
    Append(lines, {"Because " + ShownName(facts.requestedName) + " is a \"Free\" download it does not count",
                   "towards your downloads.", ""});
  }
  if (facts.attachedFilesOff) {
    Append(lines, {
                      "NOTE:",
                      "",
                      "  You have not configured TomCat to recieve \"attached files\". In order to",
                      "  recieve this file with your QWK packet you must enter the TomCat ",
                      "  configuration menu and change your \"Attached Files\" option to recieve ",
                      "  attached files sent to you.",
                      "",
                      "  As you have already recieved this message, you should also reset your ",
                      "  \"high message pointer\" to recieve this file (and its attachment) again. ",
                      "",
                  });
  }
  Append(lines, {"Thanks,", "Sysop", std::string(host::kEndOfMessageMarker)});
  return lines;
}

std::vector<std::string> RatioWarningText(const FileReplyFacts& facts) {
  // There is no free-download note here because the evaluation sends this reply for charged
  // downloads only.
  std::vector<std::string> lines = FileReplyOpening(facts);
  Append(lines, {"PLEASE NOTE: You are now above your Upload to Download ratio", "", "Thanks,", "Sysop"});
  return lines;
}

// Gives only the name; SendRefusalReply checks that the file is there.
std::optional<std::string_view> RefusalTemplate(RequestResult result) {
  switch (result) {
    case RequestResult::kPassword: return kPasswordTemplate;
    case RequestResult::kAboveRatio: return kRatioTemplate;
    case RequestResult::kAboveDaily: return kDailyTemplate;
    default: return std::nullopt;
  }
}

std::optional<std::string_view> FileReplyTemplate(platform::FileSystem& files, const FileReplyFacts& facts) {
  if (facts.freeDownload && TemplateExists(files, kFreeTemplate)) return kFreeTemplate;
  if (facts.attachedFilesOff && TemplateExists(files, kTomCatTemplate)) return kTomCatTemplate;
  return IfExists(files, kOkayTemplate);
}

bool TemplateExists(platform::FileSystem& files, std::string_view name) {
  const platform::DosResult<platform::DosHandle> opened = files.Open(name, platform::kAccessReadWrite);
  if (!opened.ok()) return false;
  // Nothing holds the file after this, so it may be gone by the time it is expanded; Send then
  // falls back to the built-in lines.
  files.Close(opened.value);
  return true;
}

void DeleteWorkFile(RunState& run, std::string_view name) {
  if (const platform::DosStatus deleted = run.platform.files.Delete(name); !deleted.ok()) {
    // Passes up through PostFromTemplate and Send, so no built-in reply follows the one already
    // tried.
    throw RunTimeFailure(
        failure_number::kWorkFileDelete, FailureSite::kWorkFileDelete,
        "cannot delete the work file " + host::DescribeFailure(run.platform.files, name, deleted.error));
  }
}

bool SendRefusalReply(RunState& run, const Request& request) {
  std::optional<std::string_view> templateName = RefusalTemplate(request.result);
  // Cleared when the file is absent, which also skips the second lookup of the caller below.
  if (templateName && !TemplateExists(run.platform.files, *templateName)) templateName.reset();
  // The template's macros show the caller as stored now.
  host::UserRecord caller = request.caller;
  // The result is not tested: the copy taken above stands in when the caller cannot be read again.
  if (templateName) host::LoadUser(run.host, request.asked.fromName, caller);
  Reply reply;
  return Send(run, request, templateName, caller, reply, RefusalText(request.asked.fileName, request.result));
}

bool SendHelpReply(RunState& run, const Request& request) {
  Reply reply;
  // Set before Send, as the other replies keep the default subject. The evaluation answers help
  // before it looks for a file, so the template gets an empty file name and description.
  reply.subject = kHelpReplySubject;
  return Send(run, request, IfExists(run.platform.files, kHelpTemplate), request.caller, reply, HelpText());
}

FileReplySent SendFileReply(RunState& run, const Request& request) {
  // One set of facts serves both the template's choice and the built-in text, so the two agree.
  const FileReplyFacts facts = FactsOf(request);
  return SendWithFile(run, request, FileReplyTemplate(run.platform.files, facts), FileReplyText(facts));
}

FileReplySent SendRatioWarningReply(RunState& run, const Request& request) {
  // This template depends on no fact about the request, only on being there.
  return SendWithFile(run, request, IfExists(run.platform.files, kRatioWarningTemplate),
                      RatioWarningText(FactsOf(request)));
}

}  // namespace bf::driver

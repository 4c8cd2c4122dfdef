#include "driver/request_evaluation.h"

#include <algorithm>
#include <limits>

#include "driver/activity_log.h"
#include "driver/operator_lines.h"
#include "driver/reply_messages.h"
#include "driver/run_state.h"
#include "host/engine_failure.h"
#include "host/failure_text.h"
#include "host/file_database.h"
#include "host/host_status.h"
#include "host/request_scope.h"
#include "host/upper_case.h"
#include "host/user_database.h"
#include "platform/console.h"

namespace bf::driver {
namespace {

constexpr std::string_view kHelpRequest = "/HELP";
constexpr std::string_view kFileRequestProfile = "FILEREQ";
constexpr std::string_view kCopyingText = "Copying file and sending message";
constexpr std::string_view kCannotAttachText = "Cannot could not attach file to msg.";
constexpr int kStatusColumn = 23;

constexpr std::int64_t kLongIntMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kWordMax = std::numeric_limits<std::uint16_t>::max();

// Counters go up to their largest value and stop there.
std::uint16_t WordPlus(std::uint16_t v, std::int64_t delta) {
  return static_cast<std::uint16_t>(std::clamp<std::int64_t>(v + delta, 0, kWordMax));
}
std::int32_t LongIntPlus(std::int32_t v, std::int64_t delta) {
  return static_cast<std::int32_t>(std::min<std::int64_t>(v + delta, kLongIntMax));
}

void ShowStatus(platform::Console& console, std::string_view text) {
  console.GotoXY(kStatusColumn, platform::kScreenRows);
  console.Write(text);
}

// Step 8: the flag tests in order, each one that holds overwriting the
// reason, so the last one wins.
RequestResult FlagReason(const host::FileRecord& file, std::string_view password, RequestResult reason) {
  if (file.HasFlag(host::kFilePasswordProtected) && host::UpperCase(password) != host::UpperCase(file.Password()))
    reason = RequestResult::kPassword;
  if (file.HasFlag(host::kFileBeingUploaded)) reason = RequestResult::kInUse;
  if (file.HasFlag(host::kFileOnCd)) reason = RequestResult::kOnCD;
  if (file.HasFlag(host::kFileFailedScan)) reason = RequestResult::kFailedScan;
  if (file.HasFlag(host::kFileOffline)) reason = RequestResult::kOffline;
  return reason;
}

// The reason a refused ratio or daily-limit check gives; any
// other status leaves the reason found so far.
RequestResult LimitReason(host::HostStatus status, RequestResult reason) {
  switch (status) {
    case host::HostStatus::kCannotOpen: return RequestResult::kUnknown;
    case host::HostStatus::kAboveRatio: return RequestResult::kAboveRatio;
    case host::HostStatus::kAboveDaily: return RequestResult::kAboveDaily;
    default: return reason;
  }
}

class Evaluation {
 public:
  Evaluation(RunState& run, Request& request) : run_(run), request_(request) {}

  bool Run() {
    // The request's checks share one read of the flat files they consult.
    const host::RequestScope scope(run_.host);
    StartAfresh();
    if (!host::LoadUser(run_.host, request_.asked.fromName, request_.caller)) {
      PrintOperatorLine(run_.platform.console, "Cannot find user " + request_.asked.fromName);
      NoteUnreadable(host::HostDataSetKind::kUserDatabase);
      return false;
    }
    if (host::UpperCase(request_.asked.fileName) == kHelpRequest) return AnswerHelp();
    request_.requestedFile = host::UpperCase(request_.asked.fileName);
    request_.requestedFileDescription.clear();

    // The name the file database knows: the record's name field holds 12.
    const std::string name = request_.asked.fileName.substr(0, host::kRequestedNameLength);
    // The record the lookup loaded is the file's record: one bracket.
    if (!host::LocateFile(run_.host, name, request_.filePath, request_.file)) return RefuseFileNotFound();
    request_.requestedFileDescription = request_.file.Description();
    if (!AreaAllowed()) return Refuse(RequestResult::kNoAccess);

    request_.result = FlagReason(request_.file, request_.asked.password, request_.result);
    request_.freeDownload = request_.file.HasFlag(host::kFileFreeDownload);
    if (!request_.freeDownload && !WithinLimits()) return request_.unreadableDatabase ? false : Refuse(request_.result);
    if (request_.result != RequestResult::kUnknown) return Refuse(request_.result);

    return Fulfil(name);
  }

 private:
  // Everything but what was asked is the evaluation's to find out.
  void StartAfresh() { request_ = Request(request_.asked, request_.conference); }

  // After a lookup that came back empty: a database that could not be read
  // (the engine's error state holds why) is no missing caller or file.
  void NoteUnreadable(host::HostDataSetKind kind) {
    const isam::EngineError failure = host::LastEngineFailure(run_.host);
    if (failure.ok) return;
    request_.unreadableDatabase = UnreadableDatabase{kind, run_.host.bracket.dataSetName, failure};
  }

  // Not found; but when the file database could not be read, nothing is
  // answered: the request goes back for the next run.
  bool RefuseFileNotFound() {
    NoteUnreadable(host::HostDataSetKind::kFileDatabase);
    if (!request_.unreadableDatabase) return Refuse(RequestResult::kNotFound);
    request_.result = RequestResult::kNotFound;
    return false;
  }

  bool AnswerHelp() {
    if (!SendHelpReply(run_, request_)) {
      ReportReplyNotStored("help");
      return false;
    }
    LogHelpSent(run_, request_);
    return true;
  }

  bool Refuse(RequestResult reason) {
    request_.result = reason;
    if (!SendRefusalReply(run_, request_)) ReportReplyNotStored("refusal");
    return false;
  }

  // A decided request whose reply is not in the message base: the run has
  // not done what it should (exit status 1), and the sysop is told where and
  // why. The attachment's failure is the copy into AttachDirectory.
  void ReportReplyNotStored(std::string_view kind) {
    const isam::EngineError failure = host::LastEngineFailure(run_.host);
    ++run_.tally.repliesNotStored;
    const std::string where =
        request_.attachmentFailed
            ? "the copy of " + request_.filePath + " could not be made in " +
                  host::PathOnThisMachine(run_.platform.files, run_.host.attachDirectory)
            : "it could not be stored in the message base " +
                  host::DescribeFailure(run_.platform.files, run_.host.bracket.dataSetName, failure);
    run_.diagnostics.Report("conference " + std::to_string(request_.conference) + ": the " + std::string(kind) +
                            " reply to " + request_.asked.fromName + " (" + host::UpperCase(request_.asked.fileName) +
                            ") was not sent: " + where);
  }

  bool AreaAllowed() {
    const std::uint16_t area = request_.file.Area();
    return host::FileAreaAccess(run_.host, request_.caller.SecurityProfile(), area) &&
           host::FileAreaAccess(run_.host, kFileRequestProfile, area);
  }

  // Step 9; false when the check refuses (the reason then set).
  bool WithinLimits() {
    request_.sizeKilobytes = request_.file.SizeInKilobytes();
    // Checked on the caller as loaded for this request.
    if (!host::CheckDownloadLimits(run_.host, request_.caller, request_.sizeKilobytes)) {
      if (run_.host.hostStatus == host::HostStatus::kNotFound) NoteUnreadable(host::HostDataSetKind::kUserDatabase);
      request_.result = LimitReason(run_.host.hostStatus, request_.result);
      return false;
    }
    request_.ratioWarning = run_.host.hostStatus == host::HostStatus::kRatioWarning;
    return true;
  }

  // Steps 11 to 17. The reply shows the counters as charged, but nothing is
  // charged before it is stored: a failure or a kill up to the posting
  // leaves nothing charged, one after it leaves the reply stored.
  bool Fulfil(const std::string& name) {
    platform::Console& console = run_.platform.console;
    ShowStatus(console, kCopyingText);
    if (!host::FileOpensForReading(run_.host, request_.filePath)) {
      PrintOperatorLine(console, "Cannot copy file find file " + request_.filePath);
      request_.result = RequestResult::kNotFound;
      return false;
    }
    // The counters start from the stored values; the record found in step 2
    // stands in when the caller cannot be read again.
    host::LoadUser(run_.host, request_.asked.fromName, request_.caller);
    if (!request_.freeDownload) ChargeCaller(request_.caller);
    SetDownloadTexts();
    const bool warn = !request_.freeDownload && request_.ratioWarning;
    const FileReplySent sent = warn ? SendRatioWarningReply(run_, request_) : SendFileReply(run_, request_);
    request_.attachmentFailed = sent.attachmentFailed;
    request_.filePath = sent.attachedPath;
    if (!sent.stored) {
      ReportReplyNotStored("file");
      RefuseUnstored();
      return false;
    }
    CountFileDownload(name);
    if (!request_.freeDownload) ChargeStoredCaller();
    ShowStatus(console, std::string(kCopyingText.size(), ' '));
    return true;
  }

  // The file's download count + 1, written only over the record just read
  // (in the same bracket: another node may count the same file).
  void CountFileDownload(const std::string& name) {
    host::UpdateFileRecord(run_.host, name,
                           [](host::FileRecord& stored) { stored.SetDownloads(WordPlus(stored.Downloads(), 1)); });
  }

  // One download of the file's size.
  void ChargeCaller(host::UserRecord& caller) const {
    const std::int64_t kilobytes = request_.sizeKilobytes;
    caller.SetDownloads(WordPlus(caller.Downloads(), 1));
    caller.SetDownloadsToday(LongIntPlus(caller.DownloadsToday(), 1));
    caller.SetKilobytesToday(LongIntPlus(caller.KilobytesToday(), kilobytes));
    caller.SetKilobytesDownloaded(LongIntPlus(caller.KilobytesDownloaded(), kilobytes));
  }

  // The charge goes onto the caller's record as stored now, read and
  // written in one bracket: the posting has set the caller's new-mail flag
  // in it since it was read, and another node may be changing it too.
  void ChargeStoredCaller() {
    host::UpdateUser(run_.host, request_.asked.fromName, [this](host::UserRecord& caller) { ChargeCaller(caller); });
  }

  void SetDownloadTexts() {
    request_.downloadCountText = std::to_string(request_.caller.Downloads());
    request_.downloadKilobytesText = std::to_string(request_.caller.KilobytesDownloaded());
  }

  // The reply was not stored (and nothing charged): the request is not
  // granted.
  void RefuseUnstored() {
    request_.result = RequestResult::kUnknown;
    if (request_.attachmentFailed) {
      PrintOperatorLine(run_.platform.console, kCannotAttachText);
      request_.result = RequestResult::kNotFound;
    }
    ShowStatus(run_.platform.console, std::string(kCopyingText.size(), ' '));
  }

  RunState& run_;
  Request& request_;
};

}  // namespace

bool EvaluateRequest(RunState& run, Request& request) { return Evaluation(run, request).Run(); }

}  // namespace bf::driver

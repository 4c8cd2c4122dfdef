#include "driver/request_evaluation.h"

#include <algorithm>
#include <limits>

#include "driver/activity_log.h"
#include "driver/operator_lines.h"
#include "driver/reply_messages.h"
#include "driver/run_state.h"
#include "host/failure_text.h"
#include "host/file_database.h"
#include "host/host_status.h"
#include "host/upper_case.h"
#include "host/user_database.h"
#include "isam/dos_file.h"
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

// Step 12: the file must open for reading where it was found.
bool FileOpens(RunState& run, const std::string& path) {
  isam::EngineFile file;
  isam::DosAssign(file, path);
  if (!isam::DosOpen(run.host.engine, file, run.host.makeWildConfig.NetworkType() != 0, /*readOnly=*/true)) {
    return false;
  }
  isam::DosClose(run.host.engine, file);
  return true;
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

// Step 9.3: the reason a refused ratio or daily-limit check gives; any
// other status leaves the reason found so far.
RequestResult LimitReason(host::HostStatus status, RequestResult reason) {
  switch (status) {
    case host::HostStatus::kCannotOpen:
      return RequestResult::kUnknown;
    case host::HostStatus::kAboveRatio:
      return RequestResult::kAboveRatio;
    case host::HostStatus::kAboveDaily:
      return RequestResult::kAboveDaily;
    default:
      return reason;
  }
}

class Evaluation {
 public:
  Evaluation(RunState& run, const RequestRecord& request, int conference) : run_(run) {
    e_.request = request;
    e_.conference = conference;
  }

  bool Run() {
    ResetRequestState();
    if (!host::LoadUser(run_.host, e_.request.fromName, e_.caller)) {
      PrintOperatorLine(run_.platform.console, "Cannot find user " + e_.request.fromName);
      NoteUnreadable(host::HostDataSetKind::kUserDatabase);
      return false;
    }
    if (host::UpperCase(e_.request.fileName) == kHelpRequest) return AnswerHelp();
    run_.requestedFile = host::UpperCase(e_.request.fileName);
    run_.requestedFileDescription.clear();

    // The name the file database knows: the record's name field holds 12.
    const std::string name = e_.request.fileName.substr(0, host::kRequestedNameLength);
    // The record the lookup loaded is the file's record: one bracket.
    if (!host::LocateFile(run_.host, name, e_.filePath, e_.file)) return RefuseFileNotFound();
    run_.requestedFileDescription = e_.file.Description();
    if (!AreaAllowed()) return Refuse(RequestResult::kNoAccess);

    run_.requestResult = FlagReason(e_.file, e_.request.password, run_.requestResult);
    run_.freeDownload = e_.file.HasFlag(host::kFileFreeDownload);
    if (!run_.freeDownload && !WithinLimits()) return run_.unreadableDatabase ? false : Refuse(run_.requestResult);
    if (run_.requestResult != RequestResult::kUnknown) return Refuse(run_.requestResult);

    return Fulfil(name);
  }

 private:
  void ResetRequestState() {
    run_.requestResult = RequestResult::kUnknown;
    run_.freeDownload = false;
    run_.requestedFile.clear();
    run_.requestedFileDescription.clear();
    run_.unreadableDatabase.reset();
  }

  // After a lookup that came back empty: a database that could not be read
  // (the engine's error state holds why) is no missing caller or file.
  void NoteUnreadable(host::HostDataSetKind kind) {
    if (run_.host.engine.error.ok) return;
    run_.unreadableDatabase = UnreadableDatabase{kind, run_.host.bracket.dataSetName, run_.host.engine.error};
  }

  // Not found; but when the file database could not be read, nothing is
  // answered: the request goes back for the next run.
  bool RefuseFileNotFound() {
    NoteUnreadable(host::HostDataSetKind::kFileDatabase);
    if (!run_.unreadableDatabase) return Refuse(RequestResult::kNotFound);
    run_.requestResult = RequestResult::kNotFound;
    return false;
  }

  bool AnswerHelp() {
    if (!SendHelpReply(run_, e_)) {
      ReportReplyNotStored("help");
      return false;
    }
    WriteLogLine(run_, "Help sent to user " + e_.request.fromName);
    return true;
  }

  bool Refuse(RequestResult reason) {
    run_.requestResult = reason;
    if (!SendRefusalReply(run_, e_)) ReportReplyNotStored("refusal");
    return false;
  }

  // A decided request whose reply is not in the message base: the run has
  // not done what it should (exit status 1), and the sysop is told where and
  // why. The attachment's failure is the copy into AttachDirectory.
  void ReportReplyNotStored(std::string_view kind) {
    const isam::EngineError failure = run_.host.engine.error;
    ++run_.tally.repliesNotStored;
    const std::string where =
        e_.attachmentFailed
            ? "the copy of " + e_.filePath + " could not be made in " +
                  host::PathOnThisMachine(run_.platform.files, run_.host.attachDirectory)
            : "it could not be stored in the message base " +
                  host::DescribeFailure(run_.platform.files, run_.host.bracket.dataSetName, failure);
    run_.diagnostics.Report("conference " + std::to_string(e_.conference) + ": the " + std::string(kind) +
                            " reply to " + e_.request.fromName + " (" + host::UpperCase(e_.request.fileName) +
                            ") was not sent: " + where);
  }

  bool AreaAllowed() {
    const std::uint16_t area = e_.file.Area();
    return host::FileAreaAccess(run_.host, e_.caller.SecurityProfile(), area) &&
           host::FileAreaAccess(run_.host, kFileRequestProfile, area);
  }

  // Step 9; false when the check refuses (the reason then set).
  bool WithinLimits() {
    e_.sizeKilobytes = e_.file.SizeInKilobytes();
    // Checked on the caller as loaded for this request.
    if (!host::CheckDownloadLimits(run_.host, e_.caller, e_.sizeKilobytes)) {
      if (run_.host.hostStatus == host::HostStatus::kNotFound) NoteUnreadable(host::HostDataSetKind::kUserDatabase);
      run_.requestResult = LimitReason(run_.host.hostStatus, run_.requestResult);
      return false;
    }
    e_.ratioWarning = run_.host.hostStatus == host::HostStatus::kRatioWarning;
    return true;
  }

  // Steps 11 to 17. The reply shows the counters as charged, but nothing is
  // charged before it is stored: a failure or a kill up to the posting
  // leaves nothing charged, one after it leaves the reply stored.
  bool Fulfil(const std::string& name) {
    platform::Console& console = run_.platform.console;
    ShowStatus(console, kCopyingText);
    if (!FileOpens(run_, e_.filePath)) {
      PrintOperatorLine(console, "Cannot copy file find file " + e_.filePath);
      run_.requestResult = RequestResult::kNotFound;
      return false;
    }
    // The counters start from the stored values; the record found in step 2
    // stands in when the caller cannot be read again.
    host::LoadUser(run_.host, e_.request.fromName, e_.caller);
    if (!run_.freeDownload) ChargeCaller(e_.caller);
    SetDownloadTexts();
    const bool sent = !run_.freeDownload && e_.ratioWarning ? SendRatioWarningReply(run_, e_) : SendFileReply(run_, e_);
    if (!sent) {
      ReportReplyNotStored("file");
      RefuseUnstored();
      return false;
    }
    CountFileDownload(name);
    if (!run_.freeDownload) ChargeStoredCaller();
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
    const std::int64_t kilobytes = e_.sizeKilobytes;
    caller.SetDownloads(WordPlus(caller.Downloads(), 1));
    caller.SetDownloadsToday(LongIntPlus(caller.DownloadsToday(), 1));
    caller.SetKilobytesToday(LongIntPlus(caller.KilobytesToday(), kilobytes));
    caller.SetKilobytesDownloaded(LongIntPlus(caller.KilobytesDownloaded(), kilobytes));
  }

  // The charge goes onto the caller's record as stored now, read and
  // written in one bracket: the posting has set the caller's new-mail flag
  // in it since it was read, and another node may be changing it too.
  void ChargeStoredCaller() {
    host::UpdateUser(run_.host, e_.request.fromName, [this](host::UserRecord& caller) { ChargeCaller(caller); });
  }

  void SetDownloadTexts() {
    e_.downloadCountText = std::to_string(e_.caller.Downloads());
    e_.downloadKilobytesText = std::to_string(e_.caller.KilobytesDownloaded());
  }

  // The reply was not stored (and nothing charged): the request is not
  // granted.
  void RefuseUnstored() {
    run_.requestResult = RequestResult::kUnknown;
    if (e_.attachmentFailed) {
      PrintOperatorLine(run_.platform.console, kCannotAttachText);
      run_.requestResult = RequestResult::kNotFound;
    }
    ShowStatus(run_.platform.console, std::string(kCopyingText.size(), ' '));
  }

  RunState& run_;
  EvaluationState e_;
};

}  // namespace

bool EvaluateRequest(RunState& run, const RequestRecord& request, int conference) {
  return Evaluation(run, request, conference).Run();
}

}  // namespace bf::driver

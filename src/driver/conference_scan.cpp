#include "driver/conference_scan.h"

#include <algorithm>
#include <span>
#include <string>

#include "driver/number_text.h"
#include "driver/operator_lines.h"
#include "driver/run_state.h"
#include "host/engine_failure.h"
#include "host/failure_text.h"
#include "host/message_header.h"
#include "host/message_reader.h"
#include "host/request_scope.h"
#include "isam/engine_error_text.h"
#include "platform/console.h"

namespace bf::driver {
namespace {

constexpr int kScanStatusColumn = 58;

void ShowScanningConference(platform::Console& console, int conference) {
  const platform::CursorState kept = console.Cursor();
  console.GotoXY(kScanStatusColumn, platform::kScreenRows);
  console.Write("Scanning Conf. " + RightAligned(conference, 3));
  console.RestoreCursor(kept);
}

// A message base that could not be read is named once per scan; the
// reader has written its own line where it has one.
void ReportUnreadableBase(RunState& run, int conference) {
  const isam::EngineError failure = host::LastEngineFailure(run.host);
  PrintOperatorLine(run.platform.console, std::string(kUnreadableBaseText) + std::to_string(conference) + " (" +
                                              std::to_string(failure.code) + ")");
  // An engine that cannot start reads no base at all: the run says so once.
  if (run.host.bracket.engineStartFailed) return;
  ++run.tally.conferencesUnreadable;
  const std::string& base = run.host.bracket.dataSetName;
  run.diagnostics.Report(
      "conference " + std::to_string(conference) + ": cannot read the message base " +
      (base.empty() ? isam::EngineFailureText(failure) : host::DescribeFailure(run.platform.files, base, failure)));
}

// A message this run's purge deleted while it was unreceived: no one else
// can have answered it.
bool PurgedByThisRun(const host::HostContext& host, int conference, std::uint16_t number) {
  return std::ranges::find(host.purgedUnreceived, host::PurgedMessage{conference, number}) !=
         host.purgedUnreceived.end();
}

void AppendCut(std::string& field, char c) {
  if (field.size() < RequestRecord::kFieldCapacity) field.push_back(c);
}

// The subject's first blank starts the password; every blank is dropped.
void SplitSubject(std::string_view subject, RequestRecord& request) {
  bool inPassword = false;
  for (const char c : subject) {
    if (c == ' ') {
      inPassword = true;
      continue;
    }
    AppendCut(inPassword ? request.password : request.fileName, c);
  }
}

void SubstituteAlias(std::span<const CrossReferenceEntry> aliases, std::string& fileName) {
  for (const CrossReferenceEntry& entry : aliases) {
    if (fileName == entry.alias) fileName = entry.targetName;
  }
}

}  // namespace

RequestRecord MakeRequest(std::string_view from, std::string_view subject, const CrossReferenceEntry* aliases,
                          std::size_t aliasCount) {
  RequestRecord request;
  request.fromName = std::string(from.substr(0, RequestRecord::kFieldCapacity));
  SplitSubject(subject, request);
  SubstituteAlias(std::span(aliases, aliasCount), request.fileName);
  return request;
}

ClaimOutcome ClaimRequest(RunState& run, const RequestRecord& request, int conference) {
  host::MessageBuffer message;
  switch (host::ClaimMessageTo(run.host, kRequestAddressee, conference, request.messageNumber, message)) {
    case host::ClaimResult::kClaimed: return ClaimOutcome::kClaimed;
    case host::ClaimResult::kReceived: return ClaimOutcome::kPassedOver;
    case host::ClaimResult::kGone:
      return PurgedByThisRun(run.host, conference, request.messageNumber) ? ClaimOutcome::kClaimed
                                                                          : ClaimOutcome::kPassedOver;
    case host::ClaimResult::kFailed: break;
  }
  ReportUnreadableBase(run, conference);
  return ClaimOutcome::kFailed;
}

bool ScanConference(RunState& run, int conference) {
  ShowScanningConference(run.platform.console, conference);
  run.requestCount = 0;
  std::uint16_t& position = run.scanPosition;
  const std::size_t aliasCount = std::min<std::size_t>(run.crossReferenceCount, run.crossReferenceTable.size());
  bool reported = false;
  // The looks of one pass share the conference's record of CONFDESC.DAT.
  const host::RequestScope pass(run.host);
  while (run.requestCount < kRequestTableSize) {
    // After Ctrl-Break the run is about to end: nothing more is looked at.
    if (run.platform.breakFlag.Raised()) {
      position = 0;
      break;
    }
    const std::uint16_t before = position;
    host::MessageBuffer message;
    if (host::FindNextMessageTo(run.host, kRequestAddressee, conference, position, message, false)) {
      const host::MessageHeader header = message.Header();
      RequestRecord& request = run.requestTable[run.requestCount++];
      request = MakeRequest(header.Sender(), header.Subject(), run.crossReferenceTable.data(), aliasCount);
      request.messageNumber = header.Number();
    } else {
      if (!host::LastEngineFailure(run.host).ok && !reported) {
        ReportUnreadableBase(run, conference);
        reported = true;
      }
      if (position == before) position = 0;  // nothing was looked at: asking again would fail again
    }
    if (position == 0) break;
  }
  return run.requestCount > 0;
}

}  // namespace bf::driver

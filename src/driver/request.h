// One request as the run handles it: what was asked, the caller's and the
// file's records as the evaluation loaded them, the outcome, the charges
// and the texts the reply shows. The conference loop makes one for each
// request it claims; the evaluation (request_evaluation.h) fills it, and the
// replies, the result row and the log read it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "driver/request_record.h"
#include "driver/request_result.h"
#include "host/file_record.h"
#include "host/host_bracket_state.h"
#include "host/user_record.h"
#include "isam/engine_error.h"

namespace bf::driver {

// A host database an evaluation could not read (as opposed to a caller or
// file that is not in it): the request goes back and the conference stops.
struct UnreadableDatabase {
  host::HostDataSetKind kind = host::HostDataSetKind::kUserDatabase;
  std::string dataSet;  // its name, as the bracket tried it
  isam::EngineError failure;
};

struct Request {
  Request(const RequestRecord& entry, int conferenceNumber) : asked(entry), conference(conferenceNumber) {}

  // What was asked: a copy of the table's entry, and its conference.
  RequestRecord asked;
  int conference = 0;

  // The caller and the file as loaded.
  host::UserRecord caller;
  host::FileRecord file;
  std::string filePath;  // the file on disk as LocateFile found it; after a file reply, the copy attached

  // The outcome. A granted request keeps kUnknown (the evaluation's true
  // result tells it).
  RequestResult result = RequestResult::kUnknown;
  // The reply was not stored because the copy of the file could not be made.
  bool attachmentFailed = false;
  // Set when a database the evaluation needed could not be read.
  std::optional<UnreadableDatabase> unreadableDatabase;

  // The charges: none for a free download; otherwise one download of the
  // file's size in whole kilobytes (0 below 1024 bytes).
  bool freeDownload = false;
  bool ratioWarning = false;  // allowed above the ratio, with a warning
  std::int32_t sizeKilobytes = 0;

  // The texts the reply shows.
  std::string requestedFile;             // the asked name, in upper case
  std::string requestedFileDescription;  // the file record's description
  std::string downloadCountText;         // the caller's total downloads, in decimal
  std::string downloadKilobytesText;     // the caller's total kilobytes downloaded
};

}  // namespace bf::driver

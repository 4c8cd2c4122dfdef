// The evaluation of one request: decides whether the caller may have the
// file and acts on it: the help text for "/HELP", a refusal with its
// reason, or the file, charged to the file's download count and (unless it
// is a free download) to the caller's counters, sent as an attachment.
//
//   1  no reason yet
//   2  the caller (else "Cannot find user " + name; no reply)
//   3  "/HELP": the help reply, "Help sent to user " + name in the log
//   4  the requested file's name, in upper case
//   5  the file on disk (else Not found)
//   6  its record (else Not found)
//   7  the area's access for the caller's profile and for FILEREQ
//   8  the flags, the last one that holds wins: password, being uploaded,
//      on CD, failed scan, offline; free download
//   9  unless free: the ratio and the daily limits
//  10  any reason: the refusal reply
//  11  "Copying file and sending message" on the status line
//  12  the file opens (else "Cannot copy file find file " + path; no reply)
//  13  the caller again, as stored now
//  14  free: the file reply, the caller's counters as they are; else the
//      ratio-warning or the file reply, showing the counters as charged
//  15  the file's download count + 1
//  16  unless free, the caller's counters charged, on the record as stored
//      after the reply
//  17  the status line cleared
//
// Nothing is charged before the reply is stored, so a failure or a kill at
// any point leaves either nothing charged or the reply stored. A granted
// request whose reply could not be stored is not granted: it is refused,
// Not found with the line "Cannot could not attach file to msg." when the
// attachment could not be made, no reason recorded otherwise. A help reply
// that could not be stored is refused the same way, with no reason recorded
// and no "Help sent" line.
//
// A user or file database that cannot be read is no missing caller or
// file: the screen shows what the lookup's failure shows ("Cannot find
// user", or Not found), but nothing is answered, and the request's
// unreadableDatabase tells the driver which database failed and why.
//
// Counters never wrap: the 16-bit counts stop at 65535, the 32-bit ones at
// 2^31 - 1.
#pragma once

#include "driver/request.h"

namespace bf::driver {

struct RunState;

// Decides and answers the request (steps above) from what was asked and
// its conference, filling in the rest of it afresh; true when it was
// granted (the file or the help text was sent and stored), false when it
// was refused or could not be handled. Throws RunTimeFailure when the log
// or a work file cannot be written or deleted.
bool EvaluateRequest(RunState& run, Request& request);

}  // namespace bf::driver

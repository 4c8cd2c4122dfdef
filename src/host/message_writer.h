// Posting replies: a new message in a conference's message base, addressed
// to the caller, with its six index entries (message_header.h), the status
// record kept in step with the indexes, the oldest deletable message purged
// when the conference is at its maximum, and then the board's message totals
// (NODEINFO.DAT) and the addressee's new-mail flag.
//
// A reply that carries a file carries a copy of it: a new file with a name
// of the system's choosing in AttachDirectory (attachment_files.h), whose
// name goes into the header beside the file's own name, and which the host
// hands to the caller. A reply whose copy cannot be made is not posted at
// all: it would tell the caller of a file that is not there.
//
// Each PostMessage is one host operation on the message base (open, lock,
// work, unlock, EngineDone; host_data_set.h), holding the exclusive lock
// from the first status refresh to the last, so that no other node can take
// the number it chooses; the NODEINFO.DAT update and the new-mail flag
// follow as operations of their own. Operator lines are written at the
// cursor as whole lines; codes are decimal.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "host/host_context.h"
#include "host/message_header.h"
#include "isam/key_compare.h"

namespace bf::isam {
struct DataSet;
}

namespace bf::host {

inline constexpr std::string_view kMessageBaseFullText = "Unable to save, message database is full.";
// The conference number as CONFDESC.DAT stores it, a blank and the code follow.
inline constexpr std::string_view kAddMessageFailedText = "Error adding message in conference ";
inline constexpr std::string_view kAddKeyFailedText = "Error adding key in conference ";
// The code follows without a blank.
inline constexpr std::string_view kStatusWriteFailedText = "Error writing message status record 1:";
inline constexpr std::string_view kDeleteKeyFailedText = " ERROR - in Deleteprimmsg";
inline constexpr std::string_view kDeleteMessageFailedText = " ERROR 2 - In Deleteprimmsg";

// The highest message number a base can hold.
inline constexpr std::uint16_t kHighestMessageNumber = 65535;

// Why PostTextReply or PostFileReply stored no (further) message.
enum class ReplyFailure : std::uint8_t {
  kNone,        // every message was stored
  kAttachment,  // the copy of the file could not be made: nothing was posted for it
  kMessage,     // the text file could not be read, or PostMessage failed
};

// Posts a reply whose text is the list of lines (up to a line "*EOM*",
// message_text.h) and the tag line. to and from are stored in upper case,
// cut to 36 characters, subject cut to 72. attachPath: empty for no
// attachment, else the full path of the file to attach; a copy of it is
// made in AttachDirectory and attachPath then names the copy. True when the
// message was stored. False when it was not: PostMessage's failures, and a
// copy that cannot be made (AttachDirectory missing, empty or full, the file
// unreadable), in which case nothing is posted and attachPath is unchanged.
// A message whose base could not be closed cleanly may be on the disk all
// the same: it keeps the copy it names. failure, when given, tells which.
bool PostTextReply(HostContext& host, int conference, std::string_view to, std::string_view from,
                   std::string_view subject, bool isPrivate, std::span<const std::string> lines,
                   std::string& attachPath, std::string_view tagLine, ReplyFailure* failure = nullptr);

// Posts a reply whose text is read from textFile (an expanded template): as
// many messages as the file has parts (147 lines at most each), each with
// the trailer, each with a copy of its own when attachPath is not empty
// (copied from the previous part's copy, whose path attachPath then holds;
// every part names the file as the first does).
// True when every part was stored. False when textFile cannot be opened or
// read, or at the first part that cannot be posted (the parts before it
// stay posted; attachPath names the last copy posted, or is unchanged).
// failure, when given, tells why the first part not stored was not.
bool PostFileReply(HostContext& host, int conference, std::string_view to, std::string_view from,
                   std::string_view subject, bool isPrivate, std::string_view textFile, std::string& attachPath,
                   std::string_view tagLine, ReplyFailure* failure = nullptr);

// The header of a reply before it is posted: addressee UpperCase(to) and
// sender UpperCase(from), cut to 36; subject cut to 72; every other byte 0
// (no flags, no attachment names).
MessageHeader PrepareReplyHeader(std::string_view to, std::string_view from, std::string_view subject);

// Stores a prepared message (header and text; the header's text length as
// ComposeMessage sets it) in the message base of conference:
//   - the status is refreshed and read; a base whose highest number is 65535
//     is full: "Unable to save, message database is full.", false;
//   - at the conference's maximum (CONFDESC.DAT; 0: none) one message is
//     purged first (PurgeOneMessage); one not yet received is noted in
//     host.purgedUnreceived;
//   - the number is the highest + 1, or the next one free when a message has
//     that number already (past 65535: full, as above); the received stamp
//     is cleared unless the header says received, the posted stamp is now,
//     flags 0002h and, when isPrivate, 0001h are set;
//   - the long record is added, then every key MessageKey gives, and the
//     status is refreshed again.
// True when the message is stored; message then holds it as stored (its
// number, stamps and flags). The board's totals in NODEINFO.DAT then go up
// by one (nothing happens when it cannot be read; its line is written) and
// the addressee's new-mail flag of the conference is set (FlagConferenceMail).
// False when nothing is stored: the base cannot be opened or locked, its
// record length is not 512 (10010, "Error adding message in conference "),
// the status record cannot be read, the base is full, or adding the record
// or a key fails ("Error adding message in conference " / "Error adding key in
// conference " + the stored conference number + " " + code; whatever was
// added is taken out again). False too when the base could not be closed
// cleanly afterwards (the engine stopped by force, "Cannot close database
// files ("): the message may not all have reached the disk, and nobody may
// count on it. A conference whose description cannot be read
// is posted to without a maximum, its own number standing in the lines.
bool PostMessage(HostContext& host, int conference, MessageBuffer& message, bool isPrivate);

// Within a bracket on the message base ds: brings the status record in step
// with the indexes: lowest := the first number of index 1 (0 when empty),
// highest := the last number of index 1 when that is higher (it is never
// lowered), active := entries of index 1 - entries of index 6; the host's
// word is kept. The engine calls run under the lock-retry policy; the lock
// is taken here unless this run holds it. A base without any record yet
// gets its status record as record 1. False, with nothing written, when the
// status record or an index cannot be read ("Error reading message status
// record 2:" for the former); false after WriteMessageStatus's failure.
bool RefreshMessageStatus(HostContext& host, isam::DataSet* ds);

// Writes status as record 1, in the form MessageStatus::Make gives (the four
// words, zeros, 12 and no continuation), one attempt; in a base without any
// record yet, record 1 is added for it. False on failure, with the line
// "Error writing message status record 1:" and the code.
bool WriteMessageStatus(HostContext& host, isam::DataSet* ds, const MessageStatus& status);

// Within a bracket on ds: deletes the lowest-numbered message without flag
// 0080h (Deleteprimmsg), walking index 1 from its start under the policy.
// A record that holds no whole header, or whose header does not give the
// number it is listed under, is passed over: its entries cannot be told.
// True when a message was deleted; false when none could be (every message
// protected, an empty index, or a failed read, which ends the walk).
// purged, when given, receives the header of the message it tried to delete.
bool PurgeOneMessage(HostContext& host, isam::DataSet* ds, MessageHeader* purged = nullptr);

// Deletes the message at recNo whose header is given: each entry MessageKey
// gives, one attempt each (a failure writes " ERROR - in Deleteprimmsg" and
// the next entry is tried); then the long record (" ERROR 2 - In
// Deleteprimmsg" on failure) and the attachment copy AttachDirectory + the
// stored name. When an entry could not be deleted for another reason than
// its absence, the record and its copy are kept: an entry may still point
// at them. The copy is deleted only when its stored name is a plain 8.3
// name (another program may have written the header) and AttachDirectory is
// set; a failed delete is ignored. True when the message and its entries
// are gone.
bool Deleteprimmsg(HostContext& host, const MessageHeader& header, isam::RecordRef recNo, isam::DataSet* ds);

}  // namespace bf::host

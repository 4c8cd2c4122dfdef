// Message bases of a board, written and read back through the engine: a
// conference's data set MSGnnn (record length 512, six keys of lengths 2,
// 21, 21, 21, 21 and 2, no duplicates), its status record and its messages
// as long records with their index entries exactly as host::MessageKey
// gives them (host/message_header.h has the layouts).
//
// Each function below is a whole engine session of its own: the engine
// passed must be stopped; it is started (no locking, a cache of its own
// choosing), the data set is created or opened, the work is done, and the
// engine is stopped again on every path out. Failures are the engine's:
// false, with engine.error holding the code of the step that failed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/date_time.h"
#include "host/message_header.h"
#include "isam/create_data_set.h"
#include "isam/key_compare.h"

namespace bf::isam {
struct DataSet;
struct Engine;
}  // namespace bf::isam

namespace bf::boardkit {

// The keys of a message base, index 1 first.
std::vector<isam::KeySpec> MessageBaseKeys();

// One message as the board kit stores it. Strings are stored as given, cut
// to their fields (the host keeps names in upper case; give them so).
struct MessageDescription {
  // 0: the number after the highest given so far in this base.
  std::uint16_t number = 0;
  std::string from;
  std::string to;
  std::string subject;
  host::DateTime posted;
  // Stored as given; meaningful to the host only with kMessageReceived.
  host::DateTime received;
  // Word 187: host::kMessagePrivate, kMessagePosted, kMessageReceived,
  // kMessageProtected, kMessageInactive, or any other bits of the host's.
  std::uint16_t flags = host::kMessagePosted;
  std::string attachedName;          // "" = no attachment
  std::string storedAttachmentName;  // its copy in AttachDirectory
  // The text bytes exactly as stored (CP437; the host ends each line with
  // CR and the text with 1Ah). At most host::kMaxMessageTextLength.
  std::string text;
};

struct MessageBaseDescription {
  std::vector<MessageDescription> messages;
  // The highest number ever given, when it is above the highest present
  // (messages were deleted); otherwise the highest present is stored.
  std::uint16_t highestGiven = 0;
  // The status record's word at 10 (the host's).
  std::uint16_t hostWord = 0;
};

// The header of a description (text length from its text).
host::MessageHeader MakeMessageHeader(const MessageDescription& d);

// Creates the message base `name` (a data set name such as
// "C:\WC\MSGS\MSG001"; its files are replaced), holding the messages in the
// order given, numbers 0 given out in turn, and then its status record:
// lowest and highest from index 1 (highest at least highestGiven), active =
// entries of index 1 - entries of index 6. False on the first failure (also
// 10230 when two messages share a number, 10125 never: keys fit).
bool WriteMessageBase(isam::Engine& engine, std::string_view name, const MessageBaseDescription& d);

// Within a session of the caller's (engine started, ds open for writing):
// adds one message, its long record and its keys; recNo is its head record.
// The status record is not touched.
bool AddMessage(isam::Engine& engine, isam::DataSet* ds, const MessageDescription& d, isam::RecordRef& recNo);

// Within a session of the caller's: writes record 1 as the status record,
// computed from the indexes as WriteMessageBase does. In a data set without
// records, record 1 is added first.
bool WriteMessageBaseStatus(isam::Engine& engine, isam::DataSet* ds, std::uint16_t highestGiven,
                            std::uint16_t hostWord);

// One message read back.
struct StoredMessage {
  isam::RecordRef recNo = 0;
  host::MessageHeader header;
  // The text: the header's text length, as far as the stored record goes.
  std::string text;
  // The bytes of the long record.
  std::uint32_t storedLength = 0;
};

struct MessageBaseContents {
  host::MessageStatus status;
  std::vector<StoredMessage> messages;  // in the order of index 1
};

// Within a session of the caller's: the status record and every message
// of index 1 in its order, decoded. False on the first engine failure
// (contents then holds what was read before it).
bool ReadMessages(isam::Engine& engine, isam::DataSet* ds, MessageBaseContents& contents);

// Opens the message base `name` read-only in a session of its own and reads
// it as ReadMessages does. lockMode: the board's network type (a shared
// board is read as its nodes open it, engine_session.h).
bool ReadMessageBase(isam::Engine& engine, std::string_view name, MessageBaseContents& contents,
                     std::uint8_t lockMode = 0);

// A broken host-level rule of a message base.
struct MessageBaseFinding {
  int key = 0;                // the index concerned, 1..6; 0: none
  isam::RecordRef recNo = 0;  // the record concerned; 1 is the status record
  std::string text;           // one line
};

// Within a session of the caller's (ds open): the host-level rules of a
// message base, every broken one reported:
//   - its record length is 512;
//   - each message (every record an index points at) has exactly the six
//     entries MessageKey gives for its header, and no index has an entry
//     MessageKey does not give; no index points at record 1;
//   - its long record can be read whole and holds at least the 247-byte
//     header and the text length its header states;
//   - the status record: lowest = the first number of index 1 (0 when
//     empty), highest at least the last one, active = entries of index 1 -
//     entries of index 6, and 12 and 0 in its long-record fields.
// Engine failures on the way are findings too. The engine's own integrity
// check (isam/integrity_check.h) is the caller's to run beside it.
std::vector<MessageBaseFinding> CheckMessageBase(isam::Engine& engine, isam::DataSet* ds);

}  // namespace bf::boardkit

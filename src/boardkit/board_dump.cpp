/*
 * Reads a board's databases through the engine and renders them as indented JSON. Each dump takes
 * a base name from BoardFiles, loads the records, turns them into JSON objects with the helpers in
 * the unnamed namespace and ends in Done, or in an error when the read fails. The ordered JSON
 * type keeps members as they are listed here, so changing a list changes the output. Stored names
 * and message texts go through Text, because the library does not serialise strings that are not
 * UTF-8.
 */
#include "boardkit/board_dump.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <span>
#include <string_view>
#include <utility>

#include "boardkit/engine_session.h"
#include "boardkit/file_database_writer.h"
#include "boardkit/flag_names.h"
#include "boardkit/index_entries.h"
#include "boardkit/json_text.h"
#include "boardkit/message_base_writer.h"
#include "boardkit/user_database_writer.h"
#include "host/date_time.h"
#include "host/message_header.h"
#include "host/message_text.h"
#include "isam/engine.h"

namespace bf::boardkit {
namespace {

using Json = nlohmann::ordered_json;

// The host's formatter is given slashes, and IsoDate turns them into hyphens afterwards:
// "2024/03/05" becomes "2024-03-05".
constexpr std::string_view kIsoDateFormat = "yyyy/mm/dd";
constexpr std::string_view kFileRequest = "FILE REQUEST";

Json Text(std::string_view cp437) { return Utf8FromCp437(cp437); }

// A bit without an entry in the table adds nothing to the list and shows only in the number that
// callers write beside it.
Json FlagNames(std::uint16_t flags, std::span<const FlagName> table) {
  Json names = Json::array();
  for (const FlagName& f : table) {
    if ((flags & f.bit) != 0) names.push_back(f.name);
  }
  return names;
}

std::string IsoDate(std::uint16_t day) {
  std::string text = host::FormatHostDate(day, kIsoDateFormat);
  std::ranges::replace(text, '/', '-');
  return text;
}

// A date in the board's format when it has one the host knows.
std::string BoardDate(const BoardFiles& board, std::uint16_t day) {
  const std::string text = host::FormatHostDate(day, board.config.DateFormat());
  return text.empty() ? IsoDate(day) : text;
}

// The ISO form and the raw day number go along with the text, so a reader of the JSON need not
// parse a layout that changes from board to board.
Json DateJson(const BoardFiles& board, std::uint16_t day) {
  return Json{{"text", BoardDate(board, day)}, {"iso", IsoDate(day)}, {"day", day}};
}

Json StampJson(const BoardFiles& board, host::DateTime stamp) {
  std::string text = host::FormatHostDateTime(stamp, board.config.DateFormat(), board.config.TimeFormat());
  // Date and time fall back together: when the board's two formats yield nothing, neither of them
  // is used.
  if (text.empty()) text = host::FormatHostDateTime(stamp, kIsoDateFormat, "hh:mm");
  return Json{{"text", text}, {"iso", IsoDate(stamp.date)}, {"day", stamp.date}, {"seconds", stamp.time}};
}

// dump throws on a string that is not valid UTF-8, so bytes from the records have to be converted
// before they enter the document.
BoardDump Done(const Json& document) { return {true, document.dump(2) + "\n", ""}; }

// The code is taken from the engine's current error, so this has to be called straight after the
// failed read, before another engine call can change it.
BoardDump Failed(const isam::Engine& engine, std::string_view what, const std::string& name) {
  return {false, "",
          "cannot read " + std::string(what) + " " + name + " (engine code " + std::to_string(engine.error.code) + ")"};
}

Json UserJson(const BoardFiles& board, const StoredUser& stored) {
  const host::UserRecord& u = stored.record;
  Json newMail = Json::array();
  for (int c = 0; c < host::UserRecord::kFlaggedConferences; ++c) {
    // The list holds conference numbers, not flags: new mail in conferences 0 and 3 gives [0, 3].
    if (u.NewMail(c)) newMail.push_back(c);
  }
  Json keys = Json::array();
  // Key numbers start at 1, and an empty key is written as null instead of being left out, so key
  // k stays at index k - 1.
  for (int k = 1; k <= host::kUserKeyCount; ++k) {
    const host::KeyString key = host::UserKey(u, k);
    keys.push_back(key.empty() ? Json(nullptr) : Json(KeyHex(key)));
  }
  return Json{{"record", stored.recNo},
              {"name", Text(u.Name())},
              {"from", Text(u.From())},
              {"phone", Text(u.Phone())},
              {"computer", Text(u.Computer())},
              {"securityProfile", Text(u.SecurityProfile())},
              {"secondName", Text(u.SecondName())},
              {"lastCall", StampJson(board, u.LastCall())},
              {"expiryDate", DateJson(board, u.ExpiryDate())},
              {"memoDate", DateJson(board, u.MemoDate())},
              {"firstCallDate", DateJson(board, u.FirstCallDate())},
              {"birthDate", DateJson(board, u.BirthDate())},
              {"uploads", u.Uploads()},
              {"downloads", u.Downloads()},
              {"calls", u.Calls()},
              {"downloadsToday", u.DownloadsToday()},
              {"kilobytesToday", u.KilobytesToday()},
              {"kilobytesUploaded", u.KilobytesUploaded()},
              {"kilobytesDownloaded", u.KilobytesDownloaded()},
              {"attachedFiles", u.AttachedFilesSetting()},
              {"newMail", newMail},
              {"keys", keys}};
}

Json FileJson(isam::Engine& engine, const BoardFiles& board, const StoredFile& stored) {
  const host::FileRecord& f = stored.record;
  Json onDisk = nullptr;
  const std::uint16_t area = f.Area();
  // Area numbers start at 1 and the vector at 0, so area 1 is fileAreas[0]. Area 0 and numbers
  // past the last area fail this test, which keeps the index in range and leaves onDisk null, the
  // same as for a file that is not found.
  if (area >= 1 && area <= board.fileAreas.size()) {
    if (std::optional<std::string> path = FindFileInArea(engine, board.fileAreas[area - 1], f.Name())) {
      onDisk = Text(*path);
    }
  }
  return Json{{"record", stored.recNo},
              {"name", Text(f.Name())},
              {"size", f.Size()},
              {"sizeKilobytes", f.SizeInKilobytes()},
              {"description", Text(f.Description())},
              {"hasPassword", !f.Password().empty()},
              {"flags", f.Flags()},
              {"flagNames", FlagNames(f.Flags(), kFileFlagNames)},
              {"downloads", f.Downloads()},
              {"area", area},
              {"onDisk", onDisk},
              {"key", KeyHex(host::FileNameKey(f.Name()))}};
}

Json StatusJson(const host::MessageStatus& s) {
  return Json{{"lowest", s.Lowest()}, {"highest", s.Highest()}, {"active", s.Active()}, {"hostWord", s.HostWord()}};
}

// The text's lines: split at CR, without the 1Ah that ends it.
Json LinesOf(std::string_view text) {
  // The end mark has to go first, because the last CR stands before it. Without removing that CR
  // too, a text would seem to end in an extra empty line. A text of just CR and 1Ah gives an empty
  // list.
  if (!text.empty() && text.back() == host::kMessageTextEnd) text.remove_suffix(1);
  if (!text.empty() && text.back() == host::kMessageLineEnd) text.remove_suffix(1);
  Json lines = Json::array();
  if (text.empty()) return lines;
  std::size_t start = 0;
  for (;;) {
    // "A", CR, CR, "B" gives the lines "A", "" and "B". When no CR is left, end is npos and substr
    // takes all that remains.
    const std::size_t end = text.find(host::kMessageLineEnd, start);
    lines.push_back(Text(text.substr(start, end == std::string_view::npos ? end : end - start)));
    if (end == std::string_view::npos) return lines;
    start = end + 1;
  }
}

// "text" keeps the CRs and the closing 1Ah that "lines" drops. The length from the header and the
// stored length are given separately, so a difference between them can be seen.
Json MessageJson(const BoardFiles& board, const StoredMessage& m) {
  const host::MessageHeader& h = m.header;
  return Json{{"record", m.recNo},
              {"number", h.Number()},
              {"from", Text(h.Sender())},
              {"to", Text(h.Addressee())},
              {"subject", Text(h.Subject())},
              {"posted", StampJson(board, h.Posted())},
              {"received", StampJson(board, h.Received())},
              {"flags", h.Flags()},
              {"flagNames", FlagNames(h.Flags(), kMessageFlagNames)},
              {"attachedName", Text(h.AttachedName())},
              {"storedAttachmentName", Text(h.StoredAttachmentName())},
              {"textLength", h.TextLength()},
              {"storedLength", m.storedLength},
              {"lines", LinesOf(m.text)},
              {"text", Text(m.text)}};
}

// The addressee must match in full, letter case included, and the request stops counting once the
// received flag is set.
bool IsPendingRequest(const host::MessageHeader& h) {
  return h.Addressee() == kFileRequest && !h.HasFlag(host::kMessageReceived);
}

}  // namespace

BoardDump DumpUsers(isam::Engine& engine, const BoardFiles& board) {
  std::vector<StoredUser> users;
  const std::string name = board.UserDatabaseName();
  if (!ReadUserDatabase(engine, name, users, board.config.NetworkType()))
    return Failed(engine, "the user database", name);
  Json list = Json::array();
  for (const StoredUser& user : users) list.push_back(UserJson(board, user));
  return Done(Json{{"userDatabase", Text(name)}, {"users", list}});
}

BoardDump DumpFiles(isam::Engine& engine, const BoardFiles& board) {
  std::vector<StoredFile> files;
  const std::string name = board.FileDatabaseName();
  if (!ReadFileDatabase(engine, name, files, board.config.NetworkType()))
    return Failed(engine, "the file database", name);
  Json list = Json::array();
  for (const StoredFile& file : files) list.push_back(FileJson(engine, board, file));
  return Done(Json{{"fileDatabase", Text(name)}, {"files", list}});
}

BoardDump DumpConferences(isam::Engine& engine, const BoardFiles& board) {
  Json list = Json::array();
  // The position in the vector is the conference's number. The number held in the record itself is
  // reported as storedNumber, so the two can be compared.
  for (std::size_t c = 0; c < board.conferences.size(); ++c) {
    const int conference = static_cast<int>(c);
    const host::ConferenceDescRecord& record = board.conferences[c];
    const std::string base = board.MessageBaseName(conference);
    Json entry{{"conference", conference},
               {"messageDirectory", Text(record.MessageDirectory())},
               {"storedNumber", record.ConferenceNumber()},
               {"maxMessages", record.MaxMessages()},
               {"scannedByFileReq", board.Scanned(conference)},
               {"messageBase", base.empty() ? Json(nullptr) : Json(Text(base))}};
    MessageBaseContents contents;
    // A conference without a message base gets neither a status nor an error. A base that cannot
    // be read puts its error into its own entry and the loop goes on, so the other conferences are
    // still dumped.
    if (!base.empty()) {
      if (ReadMessageBase(engine, base, contents, board.config.NetworkType())) {
        entry["status"] = StatusJson(contents.status);
        entry["messages"] = contents.messages.size();
        entry["pendingRequests"] =
            std::ranges::count_if(contents.messages, [](const StoredMessage& m) { return IsPendingRequest(m.header); });
      } else {
        entry["error"] = "cannot be read (engine code " + std::to_string(engine.error.code) + ")";
      }
    }
    list.push_back(std::move(entry));
  }
  return Done(Json{{"home", Text(board.homePath)}, {"conferences", list}});
}

BoardDump DumpMessages(isam::Engine& engine, const BoardFiles& board, int conference) {
  const std::string base = board.MessageBaseName(conference);
  // Tested before the read, so that a conference without a base gets a message of its own and not
  // an engine code.
  if (base.empty()) {
    return {false, "", "conference " + std::to_string(conference) + " has no message base in CONFDESC.DAT"};
  }
  MessageBaseContents contents;
  if (!ReadMessageBase(engine, base, contents, board.config.NetworkType()))
    return Failed(engine, "the message base", base);
  Json messages = Json::array();
  for (const StoredMessage& m : contents.messages) messages.push_back(MessageJson(board, m));
  return Done(Json{{"conference", conference},
                   {"messageBase", Text(base)},
                   {"status", StatusJson(contents.status)},
                   {"messages", messages}});
}

}  // namespace bf::boardkit

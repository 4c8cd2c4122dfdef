/*
 * Turns a board description into data sets laid out by hand and writes them over the board's
 * files. For the users, the files and each message base in turn, the records and their keys come
 * from the same record makers and key functions that the board kit and the host layer use. They
 * are collected in a HandLaidDataSet, given to LayOut, and written as a .DAT, an .IX and a .DIA
 * file. One random generator runs through all of them, so the order of the data sets is part of
 * what a seed reproduces.
 */
#include "support/hand_laid_board.h"

#include <algorithm>
#include <string>

#include "boardkit/file_database_writer.h"
#include "boardkit/message_base_writer.h"
#include "boardkit/user_database_writer.h"
#include "host/host_data_set.h"
#include "host/key_encoding.h"
#include "host/message_header.h"
#include "host/user_record.h"
#include "support/hand_laid_data_set.h"

namespace bf::boardkit::testing {
namespace {

// A board-relative DOS directory as a path below the temporary drive.
std::string Below(std::string directory, std::string_view name) {
  // "WC\USERS" and "X" give "WC/USERS/X".
  std::ranges::replace(directory, '\\', '/');
  // An empty directory gets no slash, which keeps the path relative to the root of the drive.
  if (!directory.empty() && directory.back() != '/') directory += '/';
  return directory + std::string(name);
}

// Writes the files; returns the height of the tallest tree.
int Write(const test::TempDir& dir, const std::string& name, const HandLaidFiles& files) {
  dir.WriteFile(name + ".DAT", files.dataFile);
  dir.WriteFile(name + ".IX", files.indexFile);
  dir.WriteFile(name + ".DIA", files.diaFile);
  // A data set without keys has no heights, and the maximum of an empty range is undefined.
  return files.heights.empty() ? 0 : std::ranges::max(files.heights);
}

// Makes a set without records but with one entry list per key, which AddRecord relies on. The
// lists are sized before the keys are moved away.
HandLaidDataSet Keyed(std::int32_t recordLength, std::vector<isam::KeySpec> keys) {
  HandLaidDataSet set;
  set.recordLength = recordLength;
  set.entries.resize(keys.size());
  set.keys = std::move(keys);
  return set;
}

// The string at position k belongs to the set's key k. An empty string means the record has no
// entry in that index. Entries refer to the record by its position, as its slot is not chosen
// until LayOut.
void AddRecord(HandLaidDataSet& set, std::vector<std::uint8_t> bytes, const std::vector<host::KeyString>& keys) {
  const std::size_t record = set.records.size();
  set.records.push_back(std::move(bytes));
  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (!keys[k].empty()) set.entries[k].emplace_back(keys[k], record);
  }
}

}  // namespace

int HandLayDataSets(const BoardDescription& board, const test::TempDir& dir, std::mt19937& random) {
  HandLaidDataSet users = Keyed(static_cast<std::int32_t>(host::UserRecord::kSize), UserDatabaseKeys());
  for (const UserDescription& d : board.users) {
    const host::UserRecord user = MakeUserRecord(d);
    std::vector<host::KeyString> keys;
    // The host layer numbers keys from 1, the entry lists from 0; pushing in order makes key 1
    // land in list 0.
    for (int k = 1; k <= host::kUserKeyCount; ++k) keys.push_back(host::UserKey(user, k));
    AddRecord(users, {user.bytes.begin(), user.bytes.end()}, keys);
  }
  int tallest = Write(dir, Below(board.flat.config.usersDirectory, host::kUsersDataSetName), LayOut(users, random));

  HandLaidDataSet files = Keyed(board.fileRecordLength, FileDatabaseKeys());
  for (const FileDescription& d : board.files) {
    host::FileRecord file = MakeFileRecord(d, board.fileRecordLength);
    // Taken first, because the next statement moves the record's bytes away.
    const host::KeyString key = host::FileNameKey(file.Name());
    AddRecord(files, std::move(file.bytes), {key});
  }
  tallest = std::max(
      tallest, Write(dir, Below(board.flat.config.filesDirectory, host::kFilesDataSetName), LayOut(files, random)));

  for (const auto& [conference, base] : board.messageBases) {
    HandLaidDataSet messages = Keyed(host::kMessageBaseRecordLength, MessageBaseKeys());
    messages.longRecords = true;
    std::uint16_t lowest = 0xFFFF;
    // Starts from the highest number given, which may lie above every message present: with 50
    // given and messages up to 40 the status says 50.
    std::uint16_t highest = base.highestGiven;
    std::uint16_t inactive = 0;
    for (const MessageDescription& d : base.messages) {
      const host::MessageHeader header = MakeMessageHeader(d);
      std::vector<host::KeyString> keys;
      for (int k = 1; k <= host::kMessageKeyCount; ++k) keys.push_back(host::MessageKey(header, k));
      AddRecord(messages, host::ComposeMessage(header, d.text), keys);
      lowest = std::min(lowest, d.number);
      highest = std::max(highest, d.number);
      if (header.HasFlag(host::kMessageInactive)) ++inactive;
    }
    // Without messages the starting value 0xFFFF would be left standing as the lowest number.
    if (base.messages.empty()) lowest = 0;
    const auto active = static_cast<std::uint16_t>(base.messages.size() - inactive);
    const host::MessageStatus status = host::MessageStatus::Make(lowest, highest, active, base.hostWord);
    // A first slot that is not empty makes LayOut reserve slot 1 for it and keep the messages out
    // of there.
    messages.firstSlot.assign(status.bytes.begin(), status.bytes.end());
    const std::string directory = board.flat.conferences[static_cast<std::size_t>(conference)].messageDirectory;
    // With an empty name, Below gives just the directory and its closing slash, to which the name
    // of the message base belongs.
    tallest = std::max(tallest,
                       Write(dir, host::MessageBaseName(Below(directory, ""), conference), LayOut(messages, random)));
  }
  return tallest;
}

}  // namespace bf::boardkit::testing

/*
 * Turns caller descriptions into fixed-size user records with their key strings, and reads or
 * checks such records through the engine. Writing goes from MakeUserRecord through UserKeys to
 * WriteKeyedDataSet; reading walks the name index and rebuilds a record from each entry's bytes.
 * The check derives its keys through the same UserKeys as the writer, so a change to the key rule
 * reaches both sides together.
 */
#include "boardkit/user_database_writer.h"

#include <algorithm>

#include "boardkit/engine_session.h"
#include "host/upper_case.h"

namespace bf::boardkit {
namespace {

// Copies no more than the record holds: longer input is cut, and shorter input leaves the
// remaining bytes as the new UserRecord had them.
host::UserRecord UserOf(ConstBytes bytes) {
  host::UserRecord user;
  std::copy_n(bytes.begin(), std::min(bytes.size(), user.bytes.size()), user.bytes.begin());
  return user;
}

std::vector<host::KeyString> UserKeys(const host::UserRecord& user) {
  std::vector<host::KeyString> keys;
  // Key k lands at index k - 1, the same order in which UserDatabaseKeys lists the key lengths.
  for (int k = 1; k <= host::kUserKeyCount; ++k) keys.push_back(host::UserKey(user, k));
  return keys;
}

// A name LoadUser can never match: it compares the stored name with the
// upper-cased name asked for.
std::vector<std::string> UserProblems(const host::UserRecord& user) {
  const std::string name = user.Name();
  // Tested first, because an empty name equals its own upper case and would pass the next test.
  if (name.empty()) return {"the name is empty"};
  if (host::UpperCase(name) != name) return {"the name is not in upper case, so the host never finds it"};
  return {};
}

}  // namespace

std::vector<isam::KeySpec> UserDatabaseKeys() {
  std::vector<isam::KeySpec> keys;
  for (const int length : host::kUserKeyLengths) keys.push_back({length, true});
  return keys;
}

host::UserRecord MakeUserRecord(const UserDescription& d) {
  host::UserRecord user;
  user.SetName(d.name);
  user.SetFrom(d.from);
  user.SetPhone(d.phone);
  user.SetComputer(d.computer);
  user.SetSecurityProfile(d.securityProfile);
  user.SetSecondName(d.secondName);
  user.SetLastCall(d.lastCall);
  user.SetExpiryDate(d.expiryDate);
  user.SetMemoDate(d.memoDate);
  user.SetFirstCallDate(d.firstCallDate);
  user.SetBirthDate(d.birthDate);
  user.SetUploads(d.uploads);
  user.SetDownloads(d.downloads);
  user.SetCalls(d.calls);
  user.SetDownloadsToday(d.downloadsToday);
  user.SetKilobytesToday(d.kilobytesToday);
  user.SetKilobytesUploaded(d.kilobytesUploaded);
  user.SetKilobytesDownloaded(d.kilobytesDownloaded);
  user.SetAttachedFilesSetting(d.attachedFiles);
  // Only the listed conferences are set; naming one twice changes nothing.
  for (const int conference : d.newMail) user.SetNewMail(conference, true);
  return user;
}

bool WriteUserDatabase(isam::Engine& engine, std::string_view name, std::span<const UserDescription> users) {
  std::vector<KeyedRecord> records;
  records.reserve(users.size());
  for (const UserDescription& d : users) {
    const host::UserRecord user = MakeUserRecord(d);
    // The keys come from the finished record, not from the description, so they reflect any string
    // cut to its field.
    records.push_back({{user.bytes.begin(), user.bytes.end()}, UserKeys(user)});
  }
  return WriteKeyedDataSet(engine, name, static_cast<std::int32_t>(host::UserRecord::kSize), UserDatabaseKeys(),
                           records);
}

bool ReadUsers(isam::Engine& engine, isam::DataSet* ds, std::vector<StoredUser>& users) {
  std::vector<StoredRecord> records;
  // Users are appended to whatever the vector already holds, and those collected before a failure
  // are still handed over along with the false result.
  const bool ok = ReadRecordsInKeyOrder(engine, ds, host::kUserNameKey, records);
  for (const StoredRecord& r : records) users.push_back({r.recNo, UserOf(r.bytes)});
  return ok;
}

bool ReadUserDatabase(isam::Engine& engine, std::string_view name, std::vector<StoredUser>& users,
                      std::uint8_t lockMode) {
  EngineSession session(engine, isam::kMinimalCache, lockMode);
  isam::DataSet* ds = nullptr;
  // A failed open returns before users is touched.
  if (!session.Open(name, /*readOnly=*/true, ds)) return false;
  return ReadUsers(engine, ds, users);
}

std::vector<host::KeyString> UserRecordKeys(ConstBytes record) { return UserKeys(UserOf(record)); }

std::vector<RecordFinding> CheckUserDatabase(isam::Engine& engine, isam::DataSet* ds) {
  RecordRules rules;
  rules.keysOf = UserRecordKeys;
  rules.nameOf = [](ConstBytes record) { return "user " + UserOf(record).Name(); };
  rules.problemsOf = [](ConstBytes record) { return UserProblems(UserOf(record)); };
  return CheckRecordKeys(engine, ds, rules);
}

}  // namespace bf::boardkit

#include "host/user_database.h"

#include <algorithm>
#include <string>
#include <vector>

#include "host/first_failure.h"
#include "host/host_config.h"
#include "host/host_data_set.h"
#include "host/key_entries.h"
#include "host/keyed_record_search.h"
#include "host/lock_retry.h"
#include "host/upper_case.h"
#include "isam/engine_api.h"
#include "platform/console.h"

namespace bf::host {
namespace {

constexpr HostDataSetKind kUsers = HostDataSetKind::kUserDatabase;

// The search keys of a name in the order they are tried, without repeats
// (for names of one or two words both orders give the same key).
std::vector<KeyString> SearchKeys(const KeyString& first, const KeyString& second) {
  std::vector<KeyString> keys{first};
  if (second != first) keys.push_back(second);
  return keys;
}

// The stored record whose name is fullName, under the first of keys that
// has it.
KeyedSearchResult FindStoredUser(HostContext& host, isam::DataSet* ds, KeyStart start,
                                 const std::vector<KeyString>& keys, std::string_view fullName, UserRecord& stored) {
  const auto isWanted = [&](ConstBytes) { return stored.Name() == fullName; };
  KeyedSearchResult result;
  for (const KeyString& key : keys) {
    result = FindRecordUnderKey(host, ds, kUserNameKey, start, key, stored.bytes, isWanted);
    // A search that failed is not tried again under the other key.
    if (result.outcome != KeyedSearchOutcome::kNotFound || !SearchFailure(host, result).ok) break;
  }
  return result;
}

void WriteCodeLine(HostContext& host, std::string_view text) {
  host.platform.console.WriteLine(std::string(text) + std::to_string(host.engine.error.code));
}

// SaveUser's key maintenance: for every key k whose string in from is not
// empty and differs from its string in to, change(k, string in from); the
// first failure ends it.
template <class Change>
bool ForEachChangedKey(const UserRecord& from, const UserRecord& to, Change&& change) {
  for (int k = 1; k <= kUserKeyCount; ++k) {
    const KeyString key = UserKey(from, k);
    if (!key.empty() && key != UserKey(to, k) && !change(k, key)) return false;
  }
  return true;
}

// The ratio of downloads per upload, as the host computes it.
std::uint32_t DownloadRatio(std::uint32_t uploads, std::uint32_t downloads) {
  if (uploads == downloads) return 1;
  if (uploads > downloads) return 0;
  if (uploads == 0) return downloads;
  return downloads / uploads;
}

HostStatus RatioOutcome(const UserRecord& user, const SecurityLevelRecord& profile) {
  const std::uint8_t limit = profile.DownloadRatio();
  if (limit == 0 || DownloadRatio(user.Uploads(), user.Downloads()) < limit) return HostStatus::kSuccess;
  switch (profile.RatioHandlingValue()) {
    case static_cast<std::uint8_t>(RatioHandling::kAllowAndWarn): return HostStatus::kRatioWarning;
    case static_cast<std::uint8_t>(RatioHandling::kRefuse): return HostStatus::kAboveRatio;
    default: return HostStatus::kSuccess;
  }
}

bool AboveDailyLimits(const UserRecord& user, const SecurityLevelRecord& profile, std::int32_t sizeK) {
  const std::int64_t size = std::max<std::int32_t>(sizeK, 0);
  const bool aboveKilobytes = size + std::int64_t{user.KilobytesToday()} > std::int64_t{profile.DailyKilobytes()};
  const bool aboveCount = std::int64_t{user.DownloadsToday()} + 1 > std::int64_t{profile.DailyDownloads()};
  return aboveKilobytes || aboveCount;
}

}  // namespace

bool LoadUser(HostContext& host, std::string_view name, UserRecord& user) {
  host.hostStatus = HostStatus::kSuccess;
  const std::string full = UpperCase(name);
  const std::vector<KeyString> keys = SearchKeys(UserLookupKey(name), PackName(NameLastFirst(full)));
  bool found = false;
  HostBracket bracket(host, kUsers);
  if (bracket.IsOpen()) {
    UserRecord stored;
    const KeyedSearchResult result = FindStoredUser(host, bracket.DataSet(), KeyStart::kAtOrAfter, keys, full, stored);
    found = result.outcome == KeyedSearchOutcome::kFound;
    if (found) user = stored;
    host.engine.error = SearchFailure(host, result);
    const KeepFirstFailure keep(host.engine);
    bracket.Close();
  }
  if (!found) host.hostStatus = HostStatus::kNotFound;
  return found;
}

namespace {

// user written over `stored`, the record at ref as read in this bracket,
// its keys moved where they changed.
bool StoreUserOver(HostContext& host, isam::DataSet* ds, isam::RecordRef ref, const UserRecord& stored,
                   const UserRecord& user) {
  // Until the record is written the stored record stays, so every entry
  // taken out for it so far goes back: no user is lost from an index. In a
  // change group that the failure rolled back, the rollback has put them
  // back already and the group refuses the additions.
  KeyEntries deleted;
  const bool keysDeleted = ForEachChangedKey(stored, user, [&](int k, const KeyString& key) {
    if (!isam::DeleteKey(host.engine, ds, k, ref, AsBytes(key))) return false;
    deleted.emplace_back(k, key);
    return true;
  });
  if (!keysDeleted) {
    WriteCodeLine(host, kUserKeyDeleteFailedText);
    RestoreEntries(host, ds, ref, deleted);
    return false;
  }
  if (!RunUnderLockRetry(host, [&] { isam::PutRecord(host.engine, ds, ref, user.bytes, false); })) {
    WriteCodeLine(host, kUserWriteFailedText);
    RestoreEntries(host, ds, ref, deleted);
    return false;
  }
  const bool keysAdded = ForEachChangedKey(
      user, stored, [&](int k, const KeyString& key) { return isam::AddKey(host.engine, ds, k, ref, AsBytes(key)); });
  if (!keysAdded) {
    WriteCodeLine(host, kUserKeyAddFailedText);
    return false;
  }
  // The save is kept whole or not at all.
  if (!CommitHostChanges(host, kUsers, ds)) {
    WriteCodeLine(host, kUserWriteFailedText);
    return false;
  }
  return true;
}

// SaveUser's work inside its bracket: user over the stored record of name.
bool StoreUser(HostContext& host, isam::DataSet* ds, std::string_view name, const UserRecord& user) {
  const std::string full = UpperCase(name);
  UserRecord stored;
  const KeyedSearchResult found = FindStoredUser(
      host, ds, KeyStart::kEqual, SearchKeys(UserKey(user, kUserNameKey), UserLookupKey(name)), full, stored);
  if (found.outcome == KeyedSearchOutcome::kNotFound) return false;
  if (found.outcome == KeyedSearchOutcome::kReadFailed) {
    WriteCodeLine(host, kUserReadFailedText);
    return false;
  }
  return StoreUserOver(host, ds, found.ref, stored, user);
}

}  // namespace

bool SaveUser(HostContext& host, std::string_view name, const UserRecord& user) {
  HostBracket bracket(host, kUsers);
  return bracket.IsOpen() && StoreUser(host, bracket.DataSet(), name, user);
}

bool UpdateUser(HostContext& host, std::string_view name, const std::function<void(UserRecord&)>& change) {
  host.hostStatus = HostStatus::kSuccess;
  const std::string full = UpperCase(name);
  HostBracket bracket(host, kUsers);
  if (!bracket.IsOpen()) return false;
  UserRecord user;
  const KeyedSearchResult found =
      FindStoredUser(host, bracket.DataSet(), KeyStart::kAtOrAfter,
                     SearchKeys(UserLookupKey(name), PackName(NameLastFirst(full))), full, user);
  if (found.outcome != KeyedSearchOutcome::kFound) {
    host.engine.error = SearchFailure(host, found);
    host.hostStatus = HostStatus::kNotFound;
    return false;
  }
  const UserRecord before = user;
  change(user);
  // Unchanged (a flag set already, say): nothing to write.
  if (user.bytes == before.bytes) return true;
  // Written over the record just read, in the same bracket.
  return StoreUserOver(host, bracket.DataSet(), found.ref, before, user);
}

bool FlagConferenceMail(HostContext& host, std::string_view name, int conference) {
  return UpdateUser(host, name, [conference](UserRecord& user) { user.SetNewMail(conference, true); });
}

bool CheckDownloadLimits(HostContext& host, std::string_view name, std::int32_t sizeK) {
  host.hostStatus = HostStatus::kCannotOpen;
  UserRecord user;
  if (!LoadUser(host, name, user)) return false;
  return CheckDownloadLimits(host, user, sizeK);
}

bool CheckDownloadLimits(HostContext& host, const UserRecord& user, std::int32_t sizeK) {
  SecurityLevelRecord profile;
  if (!FindSecurityLevel(host, user.SecurityProfile(), profile)) {
    host.hostStatus = HostStatus::kCannotOpen;
    return false;
  }
  host.hostStatus = RatioOutcome(user, profile);
  const bool allowed = host.hostStatus == HostStatus::kSuccess || host.hostStatus == HostStatus::kRatioWarning;
  if (allowed && AboveDailyLimits(user, profile, sizeK)) host.hostStatus = HostStatus::kAboveDaily;
  return host.hostStatus == HostStatus::kSuccess || host.hostStatus == HostStatus::kRatioWarning;
}

}  // namespace bf::host

// The host's user database, ALLUSERS: finding a caller, storing the
// caller's record back with its four keys kept consistent, the new-mail
// flag of a conference, and the ratio and daily-limit check.
//
// LoadUser and SaveUser are each one bracket (host_data_set.h): open, lock,
// the work, unlock, EngineDone. The open, lock, searches, reads and the
// record write run under the lock-retry policy; key changes are single
// attempts. FlagConferenceMail and CheckDownloadLimits are built on them.
//
// Names of three or more words. The host searches a caller in lookup order
// (the words after the first, then the first: VAN DYKE JOHN), while key 1
// holds the name last word first (DYKE JOHN VAN). So that such callers are
// found and stored whichever order their key was written in, both orders
// are tried, and a record counts only when the name it stores is the name
// asked for. Entries that share a packed key are stepped through in order.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "host/host_context.h"
#include "host/user_record.h"

namespace bf::host {

// The operator lines of SaveUser; the engine's code follows in decimal.
inline constexpr std::string_view kUserReadFailedText = "Unable to load user record on update 1:";
inline constexpr std::string_view kUserKeyDeleteFailedText = "Unable to load user record on update 2:";
inline constexpr std::string_view kUserWriteFailedText = "Unable to write to record on update 3:";
inline constexpr std::string_view kUserKeyAddFailedText = "Unable to load user record on update 4:";

// Finds the user whose stored name (upper case) equals UpperCase(name),
// under the key of LookupOrder(name) and then under the key of
// NameLastFirst. True with the record in user and HostStatus 0. False with
// HostStatus 3 and user unchanged when there is no such user, and also when
// the database cannot be opened or read. The engine's error state tells the
// two apart: ok when there is no such user, the failure when the database
// could not be opened, searched, read or closed.
bool LoadUser(HostContext& host, std::string_view name, UserRecord& user);

// Stores user, a record loaded by LoadUser and changed by the caller, over
// the stored record whose name equals UpperCase(name) (the name given to
// LoadUser), found under key 1 as UserKey gives it and then under the
// lookup-order key. Keys whose strings changed are deleted and added again.
// True when the record and its keys were written. False, with no line, when
// the database cannot be opened or no stored record has the name; false
// with one of the four lines above when the stored record cannot be read, a
// key cannot be deleted, the record cannot be written or a key cannot be
// added. Nothing is undone after a failure. HostStatus is not changed.
bool SaveUser(HostContext& host, std::string_view name, const UserRecord& user);

// LoadUser, change and SaveUser in one bracket: the record is read, changed
// and written back under one hold of the write lock, so that no other node
// can write the caller's record in between (a change of theirs would be
// lost). False as LoadUser (HostStatus 3) when there is no such user or the
// database cannot be read, then nothing is changed; else as SaveUser.
bool UpdateUser(HostContext& host, std::string_view name, const std::function<void(UserRecord&)>& change);

// Sets the new-mail flag of the conference (0..999) in the named user's
// record and stores it; for a conference without a flag word (1000) the
// record is stored unchanged. The result is LoadUser's false, or SaveUser's.
bool FlagConferenceMail(HostContext& host, std::string_view name, int conference);

// Whether the named user may download a file of sizeK kilobytes under the
// ratio and daily limits of the user's security profile (looked up in
// SECLEVEL.DAT by the whole profile name):
//   true, HostStatus 0: allowed;
//   true, HostStatus 6: allowed, above the ratio (warn the caller);
//   false, HostStatus 5: above the ratio, refused;
//   false, HostStatus 7: above the daily number of downloads or kilobytes;
//   false, HostStatus 3: no such user; 1: the profile is missing.
// The ratio is downloads per upload (1 when both are equal, 0 with more
// uploads, the downloads when there is no upload, else downloads div
// uploads) and applies when the profile's limit is not 0 and the ratio
// reaches it. A daily limit of 0 refuses every download (of the count), and
// every file of 1 KB or more (of the kilobytes). The sums are made in 64
// bits, so no counter or size wraps; a negative sizeK counts as 0.
bool CheckDownloadLimits(HostContext& host, std::string_view name, std::int32_t sizeK);
// The same check for a caller already loaded (LoadUser) in this request: no
// bracket of its own. HostStatus as above, but never 3.
bool CheckDownloadLimits(HostContext& host, const UserRecord& user, std::int32_t sizeK);

}  // namespace bf::host

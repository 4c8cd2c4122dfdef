// The host's user database written and read back through the engine:
// ALLUSERS, records of 4870 bytes (host/user_record.h) under four keys of
// lengths 19, 27, 2 and 19, each allowing duplicates, every record listed
// under exactly the keys host::UserKey gives it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "boardkit/keyed_data_set.h"
#include "host/date_time.h"
#include "host/user_record.h"
#include "isam/create_data_set.h"

namespace bf::isam {
struct DataSet;
struct Engine;
}  // namespace bf::isam

namespace bf::boardkit {

// The keys of the user database, key 1 first.
std::vector<isam::KeySpec> UserDatabaseKeys();

// One caller as the board kit stores it. Strings are stored as given, cut
// to their fields: the host keeps the name in upper case, first name first,
// and finds nobody whose name it does not.
struct UserDescription {
  std::string name;
  std::string from;
  std::string phone;
  std::string computer;
  std::string securityProfile;  // a profile name of SECLEVEL.DAT
  std::string secondName;       // "" = no key 4
  host::DateTime lastCall;
  std::uint16_t expiryDate = 0;
  std::uint16_t memoDate = 0;
  std::uint16_t firstCallDate = 0;
  std::uint16_t birthDate = 0;
  std::uint16_t uploads = 0;
  std::uint16_t downloads = 0;
  std::uint16_t calls = 0;
  std::int32_t downloadsToday = 0;
  std::int32_t kilobytesToday = 0;
  std::int32_t kilobytesUploaded = 0;
  std::int32_t kilobytesDownloaded = 0;
  // The QWK door's attached-files setting: 0 = attached files are not put
  // into the caller's packet.
  std::uint16_t attachedFiles = 1;
  // Conferences (0..999) whose new-mail flag is set.
  std::vector<int> newMail;
};

host::UserRecord MakeUserRecord(const UserDescription& d);

// Creates the user database `name` (a data set name such as
// "C:\WC\USERS\ALLUSERS"; its files are replaced) holding the users in the
// order given, each under the keys UserKey gives it. A session of its own;
// false on the first failure, engine.error holding the code.
bool WriteUserDatabase(isam::Engine& engine, std::string_view name, std::span<const UserDescription> users);

// One user read back.
struct StoredUser {
  isam::RecordRef recNo = 0;
  host::UserRecord record;
};

// Within a session of the caller's: every user of index 1, in its order.
bool ReadUsers(isam::Engine& engine, isam::DataSet* ds, std::vector<StoredUser>& users);

// Opens the user database read-only in a session of its own and reads it
// as ReadUsers does. lockMode: the board's network type (engine_session.h).
bool ReadUserDatabase(isam::Engine& engine, std::string_view name, std::vector<StoredUser>& users,
                      std::uint8_t lockMode = 0);

// The key strings a stored user record is listed under (index k - 1: key
// k; empty: no entry), as the host gives them.
std::vector<host::KeyString> UserRecordKeys(ConstBytes record);

// Within a session of the caller's: the host-level rules of the user
// database (keyed_data_set.h): every user under exactly the keys UserKey
// gives it, and a name the host can find (upper case, not empty).
std::vector<RecordFinding> CheckUserDatabase(isam::Engine& engine, isam::DataSet* ds);

}  // namespace bf::boardkit

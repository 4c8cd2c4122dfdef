// UserRecord: one 4870-byte record of the host's user database, ALLUSERS
// (UsersDirectory + "ALLUSERS", four keys). Held as its bytes; the fields
// below are the ones this program uses, every other byte is carried.
//
//   OFFSET     SIZE  DESCRIPTION
//   4          1+25  user name, upper case, first name first (JOHN SMITH)
//   30         1+45  where the caller is from (FROM macro)
//   76         1+31  telephone number (PHONE)
//   108        1+15  computer type (CPU)
//   124        1+185 name of the caller's security profile (SECLEVEL.DAT)
//   310        1+103 second name; indexed by key 4 when not empty
//   414        6     DateTime of the last call (LASTON)
//   804        2     expiry date (EXDATE); indexed by key 3
//   806        2     memo date (MEMO)
//   808        2     date of the first call (SINCE)
//   810        2     birth date (BDATE)
//   818        2     number of uploads (UPS)
//   820        2     number of downloads (DOWNS)
//   822        2     number of calls (CALLS)
//   826        4     downloads today (MAXDL), signed
//   830        4     kilobytes downloaded today (MAXDK), signed
//   834        4     kilobytes uploaded (UPK), signed
//   838        4     kilobytes downloaded (DOWNK), signed
//   868        2     attached-files setting of the QWK door: 0 = attached
//                    files are not put into the caller's packet
//   870 + 4c   2     flags of conference c (0..999); 0200h = new mail
//
// The host gives no width for the FROM, PHONE, CPU, profile and second-name
// fields; each is read up to the next field used here, so a length byte
// above that never pulls in a neighbouring field.
//
// The four keys (at most 30 bytes each; packing in key_encoding.h):
//   1  PackName(NameLastFirst(name))                               19 bytes
//   2  PackText(profile, 8) + PackName(NameLastFirst(name))        27 bytes
//   3  NumberKey(expiry date)                                       2 bytes
//   4  PackText(second name, 19); no key when the second name is empty
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/date_time.h"
#include "host/key_encoding.h"
#include "platform/bytes.h"

namespace bf::host {

inline constexpr std::string_view kUsersDataSetName = "ALLUSERS";

// Key numbers of the user database.
inline constexpr int kUserNameKey = 1;
inline constexpr int kUserProfileNameKey = 2;
inline constexpr int kUserExpiryKey = 3;
inline constexpr int kUserSecondNameKey = 4;
inline constexpr int kUserKeyCount = 4;
// The length of each key's strings as UserKey builds them (index: key - 1).
inline constexpr std::array<int, kUserKeyCount> kUserKeyLengths{19, 27, 2, 19};

struct UserRecord {
  static constexpr std::size_t kSize = 4870;

  static constexpr std::size_t kNameAt = 4, kNameCapacity = 25;
  static constexpr std::size_t kFromAt = 30, kFromCapacity = 45;
  static constexpr std::size_t kPhoneAt = 76, kPhoneCapacity = 31;
  static constexpr std::size_t kComputerAt = 108, kComputerCapacity = 15;
  static constexpr std::size_t kSecurityProfileAt = 124, kSecurityProfileCapacity = 185;
  static constexpr std::size_t kSecondNameAt = 310, kSecondNameCapacity = 103;
  static constexpr std::size_t kLastCallAt = 414;
  static constexpr std::size_t kExpiryDateAt = 804;
  static constexpr std::size_t kMemoDateAt = 806;
  static constexpr std::size_t kFirstCallDateAt = 808;
  static constexpr std::size_t kBirthDateAt = 810;
  static constexpr std::size_t kUploadsAt = 818;
  static constexpr std::size_t kDownloadsAt = 820;
  static constexpr std::size_t kCallsAt = 822;
  static constexpr std::size_t kDownloadsTodayAt = 826;
  static constexpr std::size_t kKilobytesTodayAt = 830;
  static constexpr std::size_t kKilobytesUploadedAt = 834;
  static constexpr std::size_t kKilobytesDownloadedAt = 838;
  static constexpr std::size_t kAttachedFilesAt = 868;
  static constexpr std::size_t kConferenceFlagsAt = 870, kConferenceFlagsStride = 4;
  static constexpr int kFlaggedConferences = 1000;  // conferences 0..999 have a flag word
  static constexpr std::uint16_t kNewMailFlag = 0x0200;

  std::array<std::uint8_t, kSize> bytes{};

  std::string Name() const;
  std::string From() const;
  std::string Phone() const;
  std::string Computer() const;
  std::string SecurityProfile() const;
  std::string SecondName() const;
  DateTime LastCall() const;
  std::uint16_t ExpiryDate() const;
  std::uint16_t MemoDate() const;
  std::uint16_t FirstCallDate() const;
  std::uint16_t BirthDate() const;
  std::uint16_t Uploads() const;
  std::uint16_t Downloads() const;
  std::uint16_t Calls() const;
  std::int32_t DownloadsToday() const;
  std::int32_t KilobytesToday() const;
  std::int32_t KilobytesUploaded() const;
  std::int32_t KilobytesDownloaded() const;
  std::uint16_t AttachedFilesSetting() const;
  // The flag word of conference c; 0 for a conference outside 0..999.
  std::uint16_t ConferenceFlags(int conference) const;
  bool NewMail(int conference) const;

  // Setters; strings are cut to their field's capacity, and a conference
  // outside 0..999 is ignored.
  void SetName(std::string_view name);
  void SetFrom(std::string_view from);
  void SetPhone(std::string_view phone);
  void SetComputer(std::string_view computer);
  void SetSecurityProfile(std::string_view profile);
  void SetSecondName(std::string_view name);
  void SetLastCall(DateTime when);
  void SetExpiryDate(std::uint16_t date);
  void SetMemoDate(std::uint16_t date);
  void SetFirstCallDate(std::uint16_t date);
  void SetBirthDate(std::uint16_t date);
  void SetUploads(std::uint16_t count);
  void SetDownloads(std::uint16_t count);
  void SetCalls(std::uint16_t count);
  void SetDownloadsToday(std::int32_t count);
  void SetKilobytesToday(std::int32_t kilobytes);
  void SetKilobytesUploaded(std::int32_t kilobytes);
  void SetKilobytesDownloaded(std::int32_t kilobytes);
  void SetAttachedFilesSetting(std::uint16_t setting);
  void SetConferenceFlags(int conference, std::uint16_t flags);
  void SetNewMail(int conference, bool waiting);
};

// The name in key order, last word first: cut to 25 characters; with a
// blank, the text after its last blank, one blank and the text before that
// blank, cut to 25 characters; without one, unchanged. JOHN SMITH gives
// SMITH JOHN, JOHN VAN DYKE gives DYKE JOHN VAN.
std::string NameLastFirst(std::string_view name);

// The name in the order a caller is searched for: upper-cased; with a
// blank, the text after its first blank, one blank and the first word;
// without one, unchanged. JOHN SMITH gives SMITH JOHN, john van dyke gives
// VAN DYKE JOHN. For names of one or two words it agrees with NameLastFirst.
std::string LookupOrder(std::string_view name);

// The key string of key k (1..4) of a record; empty when the record has no
// key k (key 4 of a record without a second name, or k outside 1..4).
KeyString UserKey(const UserRecord& user, int k);

// The key-1 search key of a name in lookup order: PackText of
// LookupOrder(name) cut to 30 characters, in 19 bytes.
KeyString UserLookupKey(std::string_view name);

}  // namespace bf::host

/*
 * Reads and writes the host's user records in place and derives the index keys from them. Each
 * getter decodes its field from the byte array on the call, and each setter encodes straight back
 * into it, so no second copy can fall out of step and bytes outside the written field stay as
 * loaded. UserKey builds a record's keys from those getters, while UserLookupKey starts from a
 * typed name and needs no record. The two turn the name round by different rules, one at its last
 * blank and the other at its first.
 */
#include "host/user_record.h"

#include "host/upper_case.h"

namespace bf::host {
namespace {

constexpr std::size_t kKeyNameCharacters = 25;
constexpr std::size_t kLookupCharacters = 30;
// These widths must agree with kUserKeyLengths: 19 for key 1, 8 + 19 = 27 for key 2 and 19 for key
// 4.
constexpr std::uint8_t kProfileKeyBytes = 8;
constexpr std::uint8_t kSecondNameKeyBytes = 19;
constexpr std::uint8_t kNameKeyBytes = 19;

bool HasFlagWord(int conference) { return conference >= 0 && conference < UserRecord::kFlaggedConferences; }

// Call only after HasFlagWord has accepted the number, since a negative one would turn into a huge
// offset in the cast. The last conference, 999, gives 870 + 4 * 999 = 4866, so its two bytes still
// end inside the 4870-byte record.
std::size_t FlagWordAt(int conference) {
  return UserRecord::kConferenceFlagsAt + UserRecord::kConferenceFlagsStride * static_cast<std::size_t>(conference);
}

}  // namespace

std::string UserRecord::Name() const { return LoadString(bytes, kNameAt, kNameCapacity); }
std::string UserRecord::From() const { return LoadString(bytes, kFromAt, kFromCapacity); }
std::string UserRecord::Phone() const { return LoadString(bytes, kPhoneAt, kPhoneCapacity); }
std::string UserRecord::Computer() const { return LoadString(bytes, kComputerAt, kComputerCapacity); }
std::string UserRecord::SecurityProfile() const {
  return LoadString(bytes, kSecurityProfileAt, kSecurityProfileCapacity);
}
std::string UserRecord::SecondName() const { return LoadString(bytes, kSecondNameAt, kSecondNameCapacity); }
DateTime UserRecord::LastCall() const { return LoadDateTime(bytes, kLastCallAt); }
std::uint16_t UserRecord::ExpiryDate() const { return LoadU16(bytes, kExpiryDateAt); }
std::uint16_t UserRecord::MemoDate() const { return LoadU16(bytes, kMemoDateAt); }
std::uint16_t UserRecord::FirstCallDate() const { return LoadU16(bytes, kFirstCallDateAt); }
std::uint16_t UserRecord::BirthDate() const { return LoadU16(bytes, kBirthDateAt); }
std::uint16_t UserRecord::Uploads() const { return LoadU16(bytes, kUploadsAt); }
std::uint16_t UserRecord::Downloads() const { return LoadU16(bytes, kDownloadsAt); }
std::uint16_t UserRecord::Calls() const { return LoadU16(bytes, kCallsAt); }
std::int32_t UserRecord::DownloadsToday() const { return LoadI32(bytes, kDownloadsTodayAt); }
std::int32_t UserRecord::KilobytesToday() const { return LoadI32(bytes, kKilobytesTodayAt); }
std::int32_t UserRecord::KilobytesUploaded() const { return LoadI32(bytes, kKilobytesUploadedAt); }
std::int32_t UserRecord::KilobytesDownloaded() const { return LoadI32(bytes, kKilobytesDownloadedAt); }
std::uint16_t UserRecord::AttachedFilesSetting() const { return LoadU16(bytes, kAttachedFilesAt); }

std::uint16_t UserRecord::ConferenceFlags(int conference) const {
  return HasFlagWord(conference) ? LoadU16(bytes, FlagWordAt(conference)) : 0;
}

// A conference without a flag word reads as 0, so the answer for it is false.
bool UserRecord::NewMail(int conference) const { return (ConferenceFlags(conference) & kNewMailFlag) != 0; }

// Changing the name changes what UserKey gives for keys 1 and 2; a caller that needs the old key
// strings must build them before this call.
void UserRecord::SetName(std::string_view name) { StoreString(bytes, kNameAt, kNameCapacity, name); }
void UserRecord::SetFrom(std::string_view from) { StoreString(bytes, kFromAt, kFromCapacity, from); }
void UserRecord::SetPhone(std::string_view phone) { StoreString(bytes, kPhoneAt, kPhoneCapacity, phone); }
void UserRecord::SetComputer(std::string_view computer) {
  StoreString(bytes, kComputerAt, kComputerCapacity, computer);
}
void UserRecord::SetSecurityProfile(std::string_view profile) {
  StoreString(bytes, kSecurityProfileAt, kSecurityProfileCapacity, profile);
}
void UserRecord::SetSecondName(std::string_view name) { StoreString(bytes, kSecondNameAt, kSecondNameCapacity, name); }
void UserRecord::SetLastCall(DateTime when) { StoreDateTime(bytes, kLastCallAt, when); }
void UserRecord::SetExpiryDate(std::uint16_t date) { StoreU16(bytes, kExpiryDateAt, date); }
void UserRecord::SetMemoDate(std::uint16_t date) { StoreU16(bytes, kMemoDateAt, date); }
void UserRecord::SetFirstCallDate(std::uint16_t date) { StoreU16(bytes, kFirstCallDateAt, date); }
void UserRecord::SetBirthDate(std::uint16_t date) { StoreU16(bytes, kBirthDateAt, date); }
// The parameter is 16 bits wide, so a caller's 65535 + 1 arrives here as 0.
void UserRecord::SetUploads(std::uint16_t count) { StoreU16(bytes, kUploadsAt, count); }
void UserRecord::SetDownloads(std::uint16_t count) { StoreU16(bytes, kDownloadsAt, count); }
void UserRecord::SetCalls(std::uint16_t count) { StoreU16(bytes, kCallsAt, count); }
void UserRecord::SetDownloadsToday(std::int32_t count) { StoreI32(bytes, kDownloadsTodayAt, count); }
void UserRecord::SetKilobytesToday(std::int32_t kilobytes) { StoreI32(bytes, kKilobytesTodayAt, kilobytes); }
void UserRecord::SetKilobytesUploaded(std::int32_t kilobytes) { StoreI32(bytes, kKilobytesUploadedAt, kilobytes); }
void UserRecord::SetKilobytesDownloaded(std::int32_t kilobytes) { StoreI32(bytes, kKilobytesDownloadedAt, kilobytes); }
void UserRecord::SetAttachedFilesSetting(std::uint16_t setting) { StoreU16(bytes, kAttachedFilesAt, setting); }

void UserRecord::SetConferenceFlags(int conference, std::uint16_t flags) {
  if (HasFlagWord(conference)) StoreU16(bytes, FlagWordAt(conference), flags);
}

void UserRecord::SetNewMail(int conference, bool waiting) {
  const std::uint16_t flags = ConferenceFlags(conference);
  // Only the new-mail bit changes: clearing it in 0201h leaves 0001h. The operators work on int,
  // hence the cast back to 16 bits. For a conference out of range the flags read as 0 and the
  // store is dropped.
  SetConferenceFlags(conference, static_cast<std::uint16_t>(waiting ? flags | kNewMailFlag : flags & ~kNewMailFlag));
}

std::string NameLastFirst(std::string_view name) {
  // The cut comes before the search, so a blank beyond character 25 plays no part and the last
  // word may be a shortened one.
  name = name.substr(0, kKeyNameCharacters);
  const std::size_t blank = name.rfind(' ');
  if (blank == std::string_view::npos) return std::string(name);
  // When the blank is the last character, blank + 1 equals the length, which substr accepts and
  // answers with an empty string; the result then begins with a blank.
  std::string turned = std::string(name.substr(blank + 1)) + ' ' + std::string(name.substr(0, blank));
  return turned.substr(0, kKeyNameCharacters);
}

std::string LookupOrder(std::string_view name) {
  std::string upper = UpperCase(name);
  const std::size_t blank = upper.find(' ');
  if (blank == std::string::npos) return upper;
  // For JOHN SMITH the blank is at 4: the text from 5 on is SMITH, then come a blank and the first
  // 4 characters.
  return upper.substr(blank + 1) + ' ' + upper.substr(0, blank);
}

KeyString UserKey(const UserRecord& user, int k) {
  switch (k) {
    case kUserNameKey: return PackName(NameLastFirst(user.Name()));
    case kUserProfileNameKey:
      // The profile part has a fixed width, so the name part starts at byte 8 whatever the
      // profile's length.
      return PackText(user.SecurityProfile(), kProfileKeyBytes) + PackName(NameLastFirst(user.Name()));
    case kUserExpiryKey: return NumberKey(user.ExpiryDate());
    case kUserSecondNameKey: {
      const std::string second = user.SecondName();
      return second.empty() ? KeyString() : PackText(second, kSecondNameKeyBytes);
    }
    default: return {};
  }
}

KeyString UserLookupKey(std::string_view name) {
  const std::string ordered = LookupOrder(name);
  // The view points into ordered, which must therefore live until PackText returns. A name shorter
  // than 30 characters passes whole.
  return PackText(std::string_view(ordered).substr(0, kLookupCharacters), kNameKeyBytes);
}

}  // namespace bf::host

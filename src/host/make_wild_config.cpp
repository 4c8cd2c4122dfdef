/*
 * Reads and writes the configuration's fields straight in the held byte array, so there is no
 * decoded copy to keep in step and a getter sees what a setter has just stored. The text fields go
 * through LoadString and StoreString with an offset and a capacity, the two single-byte settings
 * through LoadU8 and StoreU8. Shared and JournalMode are worked out from those two bytes at every
 * call. No file is touched here: filling the array and saving it is the caller's part.
 */
#include "host/make_wild_config.h"

namespace bf::host {

// The offset names the length byte, not the first character: here the length is at 0, the
// characters at 1 to 5, and the next field starts at 6.
std::string MakeWildConfig::VersionText() const { return LoadString(bytes, kVersionTextAt, kVersionTextCapacity); }
std::string MakeWildConfig::SysopFirstName() const {
  return LoadString(bytes, kSysopFirstNameAt, kSysopFirstNameCapacity);
}
std::string MakeWildConfig::SysopLastName() const {
  return LoadString(bytes, kSysopLastNameAt, kSysopLastNameCapacity);
}
std::string MakeWildConfig::BoardName() const { return LoadString(bytes, kBoardNameAt, kBoardNameCapacity); }
// The directory fields lie 68 bytes apart, one length byte and 67 characters: 95 + 68 = 163, where
// the users directory begins.
std::string MakeWildConfig::FilesDirectory() const { return LoadString(bytes, kFilesDirectoryAt, kDirectoryCapacity); }
std::string MakeWildConfig::UsersDirectory() const { return LoadString(bytes, kUsersDirectoryAt, kDirectoryCapacity); }
std::string MakeWildConfig::NodeDirectory() const { return LoadString(bytes, kNodeDirectoryAt, kDirectoryCapacity); }
std::string MakeWildConfig::AttachDirectory() const {
  return LoadString(bytes, kAttachDirectoryAt, kDirectoryCapacity);
}
std::uint8_t MakeWildConfig::NetworkType() const { return LoadU8(bytes, kNetworkTypeAt); }
std::uint8_t MakeWildConfig::CrashProtection() const { return LoadU8(bytes, kCrashProtectionAt); }
std::string MakeWildConfig::DateFormat() const { return LoadString(bytes, kDateFormatAt, kDateFormatCapacity); }
std::string MakeWildConfig::TimeFormat() const { return LoadString(bytes, kTimeFormatAt, kTimeFormatCapacity); }
// Any nonzero type counts as shared, so a zero-filled configuration reads as single user.
bool MakeWildConfig::Shared() const { return NetworkType() != 0; }
// Only the exact value 2 gives true; 1 or 3 does not.
bool MakeWildConfig::JournalMode() const { return CrashProtection() == kJournalProtection; }
void MakeWildConfig::SetVersionText(std::string_view s) { StoreString(bytes, kVersionTextAt, kVersionTextCapacity, s); }
void MakeWildConfig::SetSysopFirstName(std::string_view s) {
  StoreString(bytes, kSysopFirstNameAt, kSysopFirstNameCapacity, s);
}
void MakeWildConfig::SetSysopLastName(std::string_view s) {
  StoreString(bytes, kSysopLastNameAt, kSysopLastNameCapacity, s);
}
void MakeWildConfig::SetBoardName(std::string_view s) { StoreString(bytes, kBoardNameAt, kBoardNameCapacity, s); }
void MakeWildConfig::SetFilesDirectory(std::string_view s) {
  StoreString(bytes, kFilesDirectoryAt, kDirectoryCapacity, s);
}
void MakeWildConfig::SetUsersDirectory(std::string_view s) {
  StoreString(bytes, kUsersDirectoryAt, kDirectoryCapacity, s);
}
void MakeWildConfig::SetNodeDirectory(std::string_view s) {
  StoreString(bytes, kNodeDirectoryAt, kDirectoryCapacity, s);
}
void MakeWildConfig::SetAttachDirectory(std::string_view s) {
  StoreString(bytes, kAttachDirectoryAt, kDirectoryCapacity, s);
}
// The value is not checked against a range, and it changes what Shared returns from the next call
// on.
void MakeWildConfig::SetNetworkType(std::uint8_t v) { StoreU8(bytes, kNetworkTypeAt, v); }
void MakeWildConfig::SetCrashProtection(std::uint8_t v) { StoreU8(bytes, kCrashProtectionAt, v); }
void MakeWildConfig::SetDateFormat(std::string_view s) { StoreString(bytes, kDateFormatAt, kDateFormatCapacity, s); }
void MakeWildConfig::SetTimeFormat(std::string_view s) { StoreString(bytes, kTimeFormatAt, kTimeFormatCapacity, s); }

}  // namespace bf::host

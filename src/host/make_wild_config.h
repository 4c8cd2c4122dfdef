// MakeWildConfig: the first 5379 bytes of the host's MAKEWILD.DAT, its system
// configuration. Held as its bytes; the fields below are the ones this
// program uses, every other byte is carried unchanged.
//
//   OFFSET  SIZE  DESCRIPTION
//   0       1+5   version text of the host software
//   6       1+15  sysop's first name
//   22      1+41  sysop's last name
//   64      1+30  name of the board
//   95      1+67  directory of the file database (ends in "\")
//   163     1+67  directory of the user database (ends in "\")
//   231     1+67  directory of NODEINFO.DAT (ends in "\")
//   299     1+67  directory that receives the copies of attached files
//   380     1     network type: 0 single user, else the engine's LockMode
//   381     1     crash protection: 2 opens every data set with a journal
//   811     1+40  date format (FormatHostDate)
//   852     1+255 time format (FormatHostDateTime)
//
// The host does not say how wide the version, name and format fields are;
// each is read up to the next field used here (the last up to 255), so a
// length byte above that can never pull in a neighbouring field.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/bytes.h"

namespace bf::host {

struct MakeWildConfig {
  static constexpr std::string_view kFileName = "MAKEWILD.DAT";
  static constexpr std::size_t kSize = 5379;

  static constexpr std::size_t kVersionTextAt = 0, kVersionTextCapacity = 5;
  static constexpr std::size_t kSysopFirstNameAt = 6, kSysopFirstNameCapacity = 15;
  static constexpr std::size_t kSysopLastNameAt = 22, kSysopLastNameCapacity = 41;
  static constexpr std::size_t kBoardNameAt = 64, kBoardNameCapacity = 30;
  static constexpr std::size_t kFilesDirectoryAt = 95;
  static constexpr std::size_t kUsersDirectoryAt = 163;
  static constexpr std::size_t kNodeDirectoryAt = 231;
  static constexpr std::size_t kAttachDirectoryAt = 299;
  static constexpr std::size_t kDirectoryCapacity = 67;
  static constexpr std::size_t kNetworkTypeAt = 380;
  static constexpr std::size_t kCrashProtectionAt = 381;
  static constexpr std::size_t kDateFormatAt = 811, kDateFormatCapacity = 40;
  static constexpr std::size_t kTimeFormatAt = 852, kTimeFormatCapacity = 255;

  // The crash-protection value that opens data sets in journal mode.
  static constexpr std::uint8_t kJournalProtection = 2;

  std::array<std::uint8_t, kSize> bytes{};

  std::string VersionText() const;
  std::string SysopFirstName() const;
  std::string SysopLastName() const;
  std::string BoardName() const;
  std::string FilesDirectory() const;
  std::string UsersDirectory() const;
  std::string NodeDirectory() const;
  std::string AttachDirectory() const;
  std::uint8_t NetworkType() const;
  std::uint8_t CrashProtection() const;
  std::string DateFormat() const;
  std::string TimeFormat() const;

  // True when the board is shared between nodes (network type not 0).
  bool Shared() const;
  bool JournalMode() const;

  // Setters for the tools that build boards; each value is cut to its
  // field's capacity.
  void SetVersionText(std::string_view s);
  void SetSysopFirstName(std::string_view s);
  void SetSysopLastName(std::string_view s);
  void SetBoardName(std::string_view s);
  void SetFilesDirectory(std::string_view s);
  void SetUsersDirectory(std::string_view s);
  void SetNodeDirectory(std::string_view s);
  void SetAttachDirectory(std::string_view s);
  void SetNetworkType(std::uint8_t v);
  void SetCrashProtection(std::uint8_t v);
  void SetDateFormat(std::string_view s);
  void SetTimeFormat(std::string_view s);
};

}  // namespace bf::host

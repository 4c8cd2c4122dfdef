// SecurityLevelRecord: one 592-byte record of the host's SECLEVEL.DAT, a
// security profile; records are numbered from 1 in file order. Held as its
// bytes; the fields below are the ones this program uses, every other byte
// is carried.
//
//   OFFSET  SIZE  DESCRIPTION
//   0       1+30  profile name (upper case)
//   31      126   conference access: bit n (0..1000) is bit n mod 8 of
//                 byte 31 + n div 8; 1 = the profile may use conference n
//   157     412   file-area access: bit a is bit a mod 8 of byte
//                 157 + a div 8; 1 = the profile may download from area a
//   569     1     ratio handling: 0 no action, 1 allow and warn, 2 refuse
//   572     1     download ratio limit (downloads per upload); 0 = none
//   588     2     daily limit on the number of downloads
//   590     2     daily limit on downloaded kilobytes
//
// The host does not say how far the file-area bits go; they are taken up to
// the next field used here, so areas 0..3295 have a bit and any other area
// has no access (a bit never comes out of the ratio or limit fields).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/bytes.h"

namespace bf::host {

enum class RatioHandling : std::uint8_t { kNoAction = 0, kAllowAndWarn = 1, kRefuse = 2 };

// Bit n of a bit set of whole bytes (bit n mod 8 of byte n div 8, bit 0 the
// least significant). A number outside the set (negative, or past its last
// byte) is not set.
bool TestBit(ConstBytes bits, int n);
void SetBit(Bytes bits, int n, bool value);

struct SecurityLevelRecord {
  static constexpr std::string_view kFileName = "SECLEVEL.DAT";
  static constexpr std::size_t kSize = 592;

  static constexpr std::size_t kNameAt = 0, kNameCapacity = 30;
  static constexpr std::size_t kConferenceBitsAt = 31, kConferenceBitsSize = 126;
  static constexpr std::size_t kFileAreaBitsAt = 157, kFileAreaBitsSize = 412;
  static constexpr std::size_t kRatioHandlingAt = 569;
  static constexpr std::size_t kDownloadRatioAt = 572;
  static constexpr std::size_t kDailyDownloadsAt = 588;
  static constexpr std::size_t kDailyKilobytesAt = 590;

  std::array<std::uint8_t, kSize> bytes{};

  std::string Name() const;
  // True when the profile may use the conference (0..1000).
  bool ConferenceAccess(int conference) const;
  // True when the profile may download from the file area.
  bool FileAreaAccess(int area) const;
  // The raw ratio-handling byte (RatioHandling for the known values).
  std::uint8_t RatioHandlingValue() const;
  std::uint8_t DownloadRatio() const;
  std::uint16_t DailyDownloads() const;
  std::uint16_t DailyKilobytes() const;

  // The conference-access bit set itself (126 bytes).
  ConstBytes ConferenceBits() const;

  // Setters for the tools that build boards. The name is cut to 30
  // characters; numbers outside the bit sets are ignored.
  void SetName(std::string_view name);
  void SetConferenceAccess(int conference, bool allowed);
  void SetFileAreaAccess(int area, bool allowed);
  void SetRatioHandling(std::uint8_t value);
  void SetDownloadRatio(std::uint8_t value);
  void SetDailyDownloads(std::uint16_t value);
  void SetDailyKilobytes(std::uint16_t value);

 private:
  Bytes Field(std::size_t at, std::size_t size) { return Bytes(bytes).subspan(at, size); }
  ConstBytes Field(std::size_t at, std::size_t size) const { return ConstBytes(bytes).subspan(at, size); }
};

}  // namespace bf::host

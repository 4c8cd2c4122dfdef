/*
 * Reads and writes the fields of a security profile directly in its record bytes, so there is no
 * decoded copy to keep in step. Access flags go through TestBit and SetBit on a span cut to one
 * field; the other fields use the load and store helpers at fixed offsets.
 */
#include "host/security_level.h"

namespace bf::host {

bool TestBit(ConstBytes bits, int n) {
  // Tested before the cast to an unsigned type, where -1 would become a huge number.
  if (n < 0) return false;
  const auto byte = static_cast<std::size_t>(n) / 8;
  if (byte >= bits.size()) return false;
  // Conference 10 is bit 2 of byte 1 of its field, which is byte 32 of the record.
  return ((bits[byte] >> (n % 8)) & 1) != 0;
}

void SetBit(Bytes bits, int n, bool value) {
  if (n < 0) return;
  const auto byte = static_cast<std::size_t>(n) / 8;
  if (byte >= bits.size()) return;
  const auto mask = static_cast<std::uint8_t>(1u << (n % 8));
  // Only the masked bit changes; the other seven flags in the byte keep their values.
  bits[byte] = static_cast<std::uint8_t>(value ? bits[byte] | mask : bits[byte] & ~mask);
}

std::string SecurityLevelRecord::Name() const { return LoadString(bytes, kNameAt, kNameCapacity); }

bool SecurityLevelRecord::ConferenceAccess(int conference) const { return TestBit(ConferenceBits(), conference); }

bool SecurityLevelRecord::FileAreaAccess(int area) const {
  // The span ends with the field, so area 3296 (byte 412) is refused by TestBit instead of being
  // read from offset 569.
  return TestBit(Field(kFileAreaBitsAt, kFileAreaBitsSize), area);
}

std::uint8_t SecurityLevelRecord::RatioHandlingValue() const { return LoadU8(bytes, kRatioHandlingAt); }
std::uint8_t SecurityLevelRecord::DownloadRatio() const { return LoadU8(bytes, kDownloadRatioAt); }
std::uint16_t SecurityLevelRecord::DailyDownloads() const { return LoadU16(bytes, kDailyDownloadsAt); }
std::uint16_t SecurityLevelRecord::DailyKilobytes() const { return LoadU16(bytes, kDailyKilobytesAt); }

ConstBytes SecurityLevelRecord::ConferenceBits() const { return Field(kConferenceBitsAt, kConferenceBitsSize); }

void SecurityLevelRecord::SetName(std::string_view name) { StoreString(bytes, kNameAt, kNameCapacity, name); }

void SecurityLevelRecord::SetConferenceAccess(int conference, bool allowed) {
  SetBit(Field(kConferenceBitsAt, kConferenceBitsSize), conference, allowed);
}

void SecurityLevelRecord::SetFileAreaAccess(int area, bool allowed) {
  SetBit(Field(kFileAreaBitsAt, kFileAreaBitsSize), area, allowed);
}

void SecurityLevelRecord::SetRatioHandling(std::uint8_t value) { StoreU8(bytes, kRatioHandlingAt, value); }
void SecurityLevelRecord::SetDownloadRatio(std::uint8_t value) { StoreU8(bytes, kDownloadRatioAt, value); }
void SecurityLevelRecord::SetDailyDownloads(std::uint16_t value) { StoreU16(bytes, kDailyDownloadsAt, value); }
void SecurityLevelRecord::SetDailyKilobytes(std::uint16_t value) { StoreU16(bytes, kDailyKilobytesAt, value); }

}  // namespace bf::host

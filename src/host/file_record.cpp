/*
 * Reads and writes a file record's fields directly in its byte buffer, so nothing is cached and a
 * setter shows at once in its getter. Offsets and string capacities come from the record's
 * constants. The search key is built separately from a name, so SetName updates no key.
 */
#include "host/file_record.h"

namespace bf::host {
namespace {

constexpr std::size_t kKeyCharacters = 30;
constexpr std::int32_t kBytesPerKilobyte = 1024;

}  // namespace

std::int32_t FileRecord::Size() const { return LoadI32(bytes, kSizeAt); }

std::int32_t FileRecord::SizeInKilobytes() const {
  const std::int32_t size = Size();
  // Division drops the remainder: 2047 bytes give 1, 1023 give 0.
  return size < 0 ? 0 : size / kBytesPerKilobyte;
}

std::string FileRecord::Name() const { return LoadString(bytes, kNameAt, kNameCapacity); }
std::string FileRecord::Password() const { return LoadString(bytes, kPasswordAt, kPasswordCapacity); }
std::string FileRecord::Description() const { return LoadString(bytes, kDescriptionAt, kDescriptionCapacity); }
std::uint16_t FileRecord::Flags() const { return LoadU16(bytes, kFlagsAt); }
bool FileRecord::HasFlag(FileFlag flag) const { return (Flags() & flag) != 0; }
std::uint16_t FileRecord::Downloads() const { return LoadU16(bytes, kDownloadsAt); }
std::uint16_t FileRecord::Area() const { return LoadU16(bytes, kAreaAt); }

void FileRecord::SetSize(std::int32_t size) { StoreI32(bytes, kSizeAt, size); }
void FileRecord::SetName(std::string_view name) { StoreString(bytes, kNameAt, kNameCapacity, name); }
void FileRecord::SetPassword(std::string_view password) {
  StoreString(bytes, kPasswordAt, kPasswordCapacity, password);
}
void FileRecord::SetDescription(std::string_view description) {
  StoreString(bytes, kDescriptionAt, kDescriptionCapacity, description);
}
void FileRecord::SetFlags(std::uint16_t flags) { StoreU16(bytes, kFlagsAt, flags); }
void FileRecord::SetFlag(FileFlag flag, bool set) {
  // Rewrites the whole word with the other bits kept: clearing 0x0008 in 0x000C leaves 0x0004. The
  // cast is needed because the bit operators yield an int.
  SetFlags(static_cast<std::uint16_t>(set ? Flags() | flag : Flags() & ~flag));
}
void FileRecord::SetDownloads(std::uint16_t count) { StoreU16(bytes, kDownloadsAt, count); }
void FileRecord::SetArea(std::uint16_t area) { StoreU16(bytes, kAreaAt, area); }

KeyString FileNameKey(std::string_view name) {
  return PackText(name.substr(0, kKeyCharacters), static_cast<std::uint8_t>(kFileNameKeyLength));
}

}  // namespace bf::host

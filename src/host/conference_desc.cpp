/*
 * Gets and sets three fields directly in the record's byte array, so a change to one leaves the
 * bytes outside it as they were.
 */
#include "host/conference_desc.h"

namespace bf::host {

std::string ConferenceDescRecord::MessageDirectory() const {
  return LoadString(bytes, kMessageDirectoryAt, kMessageDirectoryCapacity);
}
std::uint16_t ConferenceDescRecord::ConferenceNumber() const { return LoadU16(bytes, kConferenceNumberAt); }
std::uint16_t ConferenceDescRecord::MaxMessages() const { return LoadU16(bytes, kMaxMessagesAt); }

void ConferenceDescRecord::SetMessageDirectory(std::string_view directory) {
  // The capacity leaves out the length byte: 519 + 1 + 70 is 590, where the conference number
  // begins.
  StoreString(bytes, kMessageDirectoryAt, kMessageDirectoryCapacity, directory);
}
void ConferenceDescRecord::SetConferenceNumber(std::uint16_t number) { StoreU16(bytes, kConferenceNumberAt, number); }
void ConferenceDescRecord::SetMaxMessages(std::uint16_t maximum) { StoreU16(bytes, kMaxMessagesAt, maximum); }

}  // namespace bf::host

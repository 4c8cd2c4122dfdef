/*
 * Each accessor decodes or encodes its field in place in the byte image, so changing one total
 * leaves the other bytes as they were read.
 */
#include "host/node_info.h"

namespace bf::host {

std::int32_t NodeInfoRecord::TotalCalls() const { return LoadI32(bytes, kTotalCallsAt); }
std::int32_t NodeInfoRecord::TotalUsers() const { return LoadI32(bytes, kTotalUsersAt); }
std::int32_t NodeInfoRecord::TotalFiles() const { return LoadI32(bytes, kTotalFilesAt); }
std::int32_t NodeInfoRecord::TotalMessages() const { return LoadI32(bytes, kTotalMessagesAt); }
std::uint16_t NodeInfoRecord::MessageCounter() const { return LoadU16(bytes, kMessageCounterAt); }

void NodeInfoRecord::SetTotalCalls(std::int32_t v) { StoreI32(bytes, kTotalCallsAt, v); }
void NodeInfoRecord::SetTotalUsers(std::int32_t v) { StoreI32(bytes, kTotalUsersAt, v); }
void NodeInfoRecord::SetTotalFiles(std::int32_t v) { StoreI32(bytes, kTotalFilesAt, v); }
void NodeInfoRecord::SetTotalMessages(std::int32_t v) { StoreI32(bytes, kTotalMessagesAt, v); }
void NodeInfoRecord::SetMessageCounter(std::uint16_t v) { StoreU16(bytes, kMessageCounterAt, v); }

void NodeInfoRecord::CountPostedMessage() {
  // Added as unsigned because signed overflow is undefined in C++: 2147483647 becomes 80000000h,
  // which TotalMessages gives as a negative number.
  StoreU32(bytes, kTotalMessagesAt, LoadU32(bytes, kTotalMessagesAt) + 1u);
  // The sum is wider than 16 bits; the cast takes 65535 + 1 back to 0.
  SetMessageCounter(static_cast<std::uint16_t>(MessageCounter() + 1u));
}

}  // namespace bf::host

// NodeInfoRecord: the first 238 bytes of the host's NODEINFO.DAT, the board
// totals. Held as its bytes; only these 238 bytes are ever read or written
// (whatever follows them in the file is the host's and stays untouched).
//
//   OFFSET  SIZE  DESCRIPTION
//   39      4     total number of calls (TCALLS)
//   43      4     total number of users (TUSER)
//   47      4     total number of files (TFILE)
//   51      4     total number of messages (TMSG); +1 a message posted
//   57      2     message counter; +1 a message posted (wraps at 65536)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/bytes.h"

namespace bf::host {

struct NodeInfoRecord {
  static constexpr std::string_view kFileName = "NODEINFO.DAT";
  static constexpr std::size_t kSize = 238;

  static constexpr std::size_t kTotalCallsAt = 39;
  static constexpr std::size_t kTotalUsersAt = 43;
  static constexpr std::size_t kTotalFilesAt = 47;
  static constexpr std::size_t kTotalMessagesAt = 51;
  static constexpr std::size_t kMessageCounterAt = 57;

  std::array<std::uint8_t, kSize> bytes{};

  std::int32_t TotalCalls() const;
  std::int32_t TotalUsers() const;
  std::int32_t TotalFiles() const;
  std::int32_t TotalMessages() const;
  std::uint16_t MessageCounter() const;

  void SetTotalCalls(std::int32_t v);
  void SetTotalUsers(std::int32_t v);
  void SetTotalFiles(std::int32_t v);
  void SetTotalMessages(std::int32_t v);
  void SetMessageCounter(std::uint16_t v);

  // What a posted message does to the totals: the total number of messages
  // and the message counter go up by one (the counter wraps at 65536, as a
  // host word does; the total wraps as a 32-bit count would).
  void CountPostedMessage();
};

}  // namespace bf::host

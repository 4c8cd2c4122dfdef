// ConferenceDescRecord: one 600-byte record of the host's CONFDESC.DAT;
// record n (from 0) describes conference n. Held as its bytes; the fields
// below are the ones this program uses, every other byte is carried.
//
//   OFFSET  SIZE  DESCRIPTION
//   519     1+70  directory of the conference's message base; the base's
//                 data set name is this text + "MSG" + the number in 3 digits
//   590     2     conference number as the host stores it (shown in the
//                 message writer's error lines)
//   598     2     maximum number of messages kept; 0 = no maximum
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/bytes.h"

namespace bf::host {

struct ConferenceDescRecord {
  static constexpr std::string_view kFileName = "CONFDESC.DAT";
  static constexpr std::size_t kSize = 600;

  static constexpr std::size_t kMessageDirectoryAt = 519, kMessageDirectoryCapacity = 70;
  static constexpr std::size_t kConferenceNumberAt = 590;
  static constexpr std::size_t kMaxMessagesAt = 598;

  std::array<std::uint8_t, kSize> bytes{};

  std::string MessageDirectory() const;
  std::uint16_t ConferenceNumber() const;
  std::uint16_t MaxMessages() const;

  // Setters for the tools that build boards; the directory is cut to its
  // field's capacity.
  void SetMessageDirectory(std::string_view directory);
  void SetConferenceNumber(std::uint16_t number);
  void SetMaxMessages(std::uint16_t maximum);
};

}  // namespace bf::host

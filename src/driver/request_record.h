// One pending file request, and the table of the requests of the conference
// being processed.
//
// A request is a message to "FILE REQUEST" whose subject names the file and,
// after a blank, its password (or "//" and an alias word, or "/HELP"). The
// message is still unreceived when the scan puts the record in the table;
// it is claimed (marked received) right before the request is decided. The
// conference is not stored: it is the run's CurrentConference for the
// whole table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace bf::driver {

struct RequestRecord {
  // Each field holds at most this many characters (longer text is cut).
  static constexpr std::size_t kFieldCapacity = 35;

  std::string fromName;             // the request message's From name, as stored
  std::string fileName;             // the subject before its first blank; after alias substitution the real name
  std::string password;             // the subject after its first blank, blanks removed; may be empty
  std::uint16_t messageNumber = 0;  // the request message's number in its conference
};

// Entries 1 to 100 (element k - 1 is entry k); RequestCount says how many
// belong to the current conference. Entries beyond it are left over from
// earlier conferences and never read.
inline constexpr std::size_t kRequestTableSize = 100;
using RequestTable = std::array<RequestRecord, kRequestTableSize>;

}  // namespace bf::driver

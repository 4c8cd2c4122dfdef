// The names in host directories, kept for case-insensitive lookups.
//
// A name that is not there spelled as given is looked for in its directory
// ignoring ASCII case, which costs a whole scan of the directory. A listing
// read once is reused only while the directory provably did not change: the
// directory's device, inode, size, link count and both time stamps are what
// they were when it was read, the stamps were older than the reading by more
// than any time stamp's granularity (a change in the same tick would leave
// them as they were), and the directory lies on a local file system (one
// whose stamps come from this machine's clock and are never cached). Each
// lookup still asks for the directory's status, so a name another process
// creates, renames or deletes is seen by the very next lookup.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system_call_count.h"

namespace bf::platform {

class DirectoryListings {
 public:
  explicit DirectoryListings(SystemCallCount& count) : count_(count) {}

  // The entry of directory whose name equals name ignoring ASCII case; when
  // several do, the one first in byte order, so the choice is stable.
  // nullopt when there is none or the directory cannot be read.
  std::optional<std::string> FindIgnoringCase(const std::string& directory, std::string_view name);

  // True when the listing kept for directory holds no entry whose name
  // equals name ignoring case, and the directory is still as it was when it
  // was read: the name is absent in every spelling, told by one status of
  // the directory, without opening the name. False when no listing is kept,
  // the listing holds such an entry, or the directory changed since (its
  // listing is then dropped).
  bool KeptListingLacks(const std::string& directory, std::string_view name);

 private:
  // What identifies one state of a directory.
  struct Stamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::uint64_t links = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    bool operator==(const Stamp&) const = default;
  };

  struct Listing {
    Stamp stamp;
    std::vector<std::string> names;  // in byte order
  };

  std::optional<Stamp> StampOf(const std::string& directory);
  // The names in directory, and whether they may be reused while its stamp
  // stays as it is (settled: the stamp is old enough for that); nullopt when
  // it cannot be read.
  std::optional<std::vector<std::string>> ReadNames(const std::string& directory, bool settled, bool& reusable);
  bool Settled(const Stamp& stamp) const;

  SystemCallCount& count_;
  std::map<std::string, Listing, std::less<>> listings_;
};

}  // namespace bf::platform

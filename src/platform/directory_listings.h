// The names in host directories, kept for case-insensitive lookups.
//
// A name that is not there spelled as given is looked for in its directory
// ignoring ASCII case, which costs a whole scan of the directory. A listing
// read once is reused only while the directory provably did not change: the
// directory's device, inode, size, link count and both time stamps are what
// they were when it was read, the stamps were older than the reading by more
// than any time stamp's granularity (a change in the same tick would leave
// them as they were: 2 s for stamps in whole seconds, 50 ms for stamps that
// show nanoseconds, which come from the kernel's clock tick), and the
// directory lies on a local file system (one whose stamps come from this
// machine's clock and are never cached). Each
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

  // What identifies one state of a directory.
  struct Stamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::uint64_t links = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    std::int64_t takenAfterNs = 0;  // the clock just before the status was asked (not part of the state)
    bool operator==(const Stamp& other) const {
      return device == other.device && inode == other.inode && size == other.size && links == other.links &&
             modifiedNs == other.modifiedNs && changedNs == other.changedNs;
    }
  };

  // The stamp of directory now; nullopt when it is no directory.
  std::optional<Stamp> StampOf(const std::string& directory);
  // FindIgnoringCase with the directory's stamp just taken by StampOf.
  std::optional<std::string> FindIgnoringCase(const std::string& directory, std::string_view name,
                                              const std::optional<Stamp>& stamp);

  // True when the listing kept for directory holds no entry whose name
  // equals name ignoring case, and the directory is still as it was when it
  // was read: the name is absent in every spelling, told by one status of
  // the directory, without opening the name. False when no listing is kept,
  // the listing holds such an entry, or the directory changed since (its
  // listing is then dropped).
  bool KeptListingLacks(std::string_view directory, std::string_view name);

 private:
  struct Listing {
    Stamp stamp;
    std::vector<std::string> names;  // in byte order
  };

  // The names in directory, and whether they may be reused while its stamp
  // (on device) stays as it is; nullopt when it cannot be read.
  std::optional<std::vector<std::string>> ReadNames(const std::string& directory, std::uint64_t device, bool& reusable);
  bool Settled(const Stamp& stamp) const;

  SystemCallCount& count_;
  std::map<std::string, Listing, std::less<>> listings_;
  // Whether each device seen holds a local file system: a mounted file
  // system keeps its device number and its kind while it is mounted.
  std::map<std::uint64_t, bool> localDevices_;
};

}  // namespace bf::platform

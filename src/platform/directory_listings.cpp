#include "platform/directory_listings.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>

#include <algorithm>
#include <memory>

namespace bf::platform {
namespace {

// Longer than any local file system's time stamp granularity (a second at
// worst) and the clock tick its stamps are taken from.
constexpr std::int64_t kSettledNs = 2'000'000'000;
// For stamps that show their file system keeps nanoseconds: longer than the
// kernel's clock tick that such stamps are taken from (10 ms at most).
constexpr std::int64_t kSettledFineNs = 50'000'000;
constexpr std::int64_t kNsPerSecond = 1'000'000'000;

// More directories than a board has: past it every listing is dropped.
constexpr std::size_t kMaxListings = 64;

// File systems whose directory stamps this machine sets itself, at each
// change, and reports as they are (no attribute cache in between).
constexpr long kLocalFileSystems[] = {
    0xEF53,      // ext2, ext3, ext4
    0x01021994,  // tmpfs
    0x58465342,  // xfs
    0x9123683E,  // btrfs
};

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return AsciiUpper(x) == AsciiUpper(y); });
}

std::int64_t Nanoseconds(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

std::int64_t NowNs() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return Nanoseconds(now);
}

bool OnLocalFileSystem(int fd) {
  struct statfs info {};
  if (::fstatfs(fd, &info) != 0) return false;
  return std::ranges::find(kLocalFileSystems, static_cast<long>(info.f_type)) != std::end(kLocalFileSystems);
}

// The first of names (in byte order) that equals name ignoring case.
std::vector<std::string>::const_iterator FindMatch(const std::vector<std::string>& names, std::string_view name) {
  return std::ranges::find_if(names, [&](const std::string& n) { return EqualIgnoringAsciiCase(n, name); });
}

std::optional<std::string> FirstMatch(const std::vector<std::string>& names, std::string_view name) {
  const auto match = FindMatch(names, name);
  if (match == names.end()) return std::nullopt;
  return *match;
}

bool HasMatch(const std::vector<std::string>& names, std::string_view name) {
  return FindMatch(names, name) != names.end();
}

struct DirectoryCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

std::optional<DirectoryListings::Stamp> DirectoryListings::StampOf(const std::string& directory) {
  // The clock is read first: whatever changes the directory later is
  // stamped after this moment, less one clock tick.
  const std::int64_t now = NowNs();
  struct stat info {};
  count_.Add();
  if (::stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  return Stamp{static_cast<std::uint64_t>(info.st_dev),
               static_cast<std::uint64_t>(info.st_ino),
               static_cast<std::int64_t>(info.st_size),
               static_cast<std::uint64_t>(info.st_nlink),
               Nanoseconds(info.st_mtim),
               Nanoseconds(info.st_ctim),
               now};
}

std::optional<std::vector<std::string>> DirectoryListings::ReadNames(const std::string& directory, std::uint64_t device,
                                                                     bool& reusable) {
  count_.Add(2);  // the open and the status the library asks for
  std::unique_ptr<DIR, DirectoryCloser> dir(::opendir(directory.c_str()));
  if (!dir) return std::nullopt;
  auto local = localDevices_.find(device);
  if (local == localDevices_.end()) {
    count_.Add();
    local = localDevices_.emplace(device, OnLocalFileSystem(::dirfd(dir.get()))).first;
  }
  reusable = local->second;
  std::vector<std::string> names;
  count_.Add(2);  // at least one batch of entries and the empty one after it
  while (const dirent* entry = ::readdir(dir.get())) names.emplace_back(entry->d_name);
  count_.Add();  // the close
  std::ranges::sort(names);
  return names;
}

// A stamp with a part of a second proves a file system that keeps
// nanoseconds; one without may come from one that keeps whole seconds.
bool DirectoryListings::Settled(const Stamp& stamp) const {
  const bool fine = stamp.modifiedNs % kNsPerSecond != 0 || stamp.changedNs % kNsPerSecond != 0;
  const std::int64_t settledBefore = stamp.takenAfterNs - (fine ? kSettledFineNs : kSettledNs);
  return stamp.modifiedNs < settledBefore && stamp.changedNs < settledBefore;
}

std::optional<std::string> DirectoryListings::FindIgnoringCase(const std::string& directory, std::string_view name) {
  return FindIgnoringCase(directory, name, StampOf(directory));
}

std::optional<std::string> DirectoryListings::FindIgnoringCase(const std::string& directory, std::string_view name,
                                                               const std::optional<Stamp>& stamp) {
  if (!stamp) {
    listings_.erase(directory);
    return std::nullopt;
  }
  auto cached = listings_.find(directory);
  if (cached == listings_.end() || cached->second.stamp != *stamp) {
    if (cached != listings_.end()) listings_.erase(cached);
    // The stamp was taken before the names were read: a change while they
    // are read gives the directory another stamp, seen by the next lookup.
    bool reusable = false;
    std::optional<std::vector<std::string>> names = ReadNames(directory, stamp->device, reusable);
    if (!names) return std::nullopt;
    if (!reusable || !Settled(*stamp)) return FirstMatch(*names, name);
    if (listings_.size() >= kMaxListings) listings_.clear();
    cached = listings_.emplace(directory, Listing{*stamp, std::move(*names)}).first;
  }
  return FirstMatch(cached->second.names, name);
}

bool DirectoryListings::KeptListingLacks(std::string_view directory, std::string_view name) {
  const auto cached = listings_.find(directory);
  if (cached == listings_.end() || HasMatch(cached->second.names, name)) return false;
  const std::optional<Stamp> stamp = StampOf(cached->first);
  if (stamp && *stamp == cached->second.stamp) return true;
  listings_.erase(cached);
  return false;
}

}  // namespace bf::platform

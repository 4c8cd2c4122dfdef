#include "platform/drive_map.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>

namespace bf::platform {
namespace {

constexpr std::string_view kDriveVariablePrefix = "BRAMBLEFISH_DRIVE_";

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Calls visit with each component of path, in order; stops at the first
// call that returns false. Empty components (doubled separators) are none.
template <class Visit>
bool EachComponent(std::string_view path, Visit visit) {
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || IsSeparator(path[i])) {
      if (i > start && !visit(path.substr(start, i - start))) return false;
      start = i + 1;
    }
  }
  return true;
}

std::vector<std::string> SplitComponents(std::string_view path) {
  std::vector<std::string> parts;
  EachComponent(path, [&](std::string_view part) {
    parts.emplace_back(part);
    return true;
  });
  return parts;
}

void AppendHost(std::string& path, std::string_view part) {
  if (path.empty() || path.back() != '/') path.push_back('/');
  path += part;
}

std::string JoinHost(std::string_view root, const std::vector<std::string>& below) {
  std::string path(root);
  for (const std::string& part : below) AppendHost(path, part);
  return path;
}

// "/srv/bbs/" and "/srv/bbs" name the same root; "/" stays "/".
void DropTrailingSlashes(std::string& root) {
  while (root.size() > 1 && root.back() == '/') root.pop_back();
}

std::string WithoutTrailingSlashes(std::string root) {
  DropTrailingSlashes(root);
  return root;
}

// The name of a drive's variable, made without the heap.
class DriveVariableName {
 public:
  explicit DriveVariableName(char drive) {
    std::ranges::copy(kDriveVariablePrefix, name_.begin());
    name_.back() = AsciiUpper(drive);
  }
  std::string_view View() const { return {name_.data(), name_.size()}; }

 private:
  std::array<char, kDriveVariablePrefix.size() + 1> name_{};
};

// realpath's calls (a status or link read per component) count as one.
std::optional<std::string> Canonical(const std::string& path, SystemCallCount& count) {
  count.Add();
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

// The part of hostPath below root, or nullopt when root does not contain it.
std::optional<std::string_view> BelowRoot(std::string_view hostPath, std::string_view root) {
  if (root == "/") return hostPath.substr(1);
  if (hostPath.substr(0, root.size()) != root) return std::nullopt;
  if (hostPath.size() == root.size()) return std::string_view{};
  if (hostPath[root.size()] != '/') return std::nullopt;
  return hostPath.substr(root.size() + 1);
}

bool IsDotComponent(std::string_view part) { return part == "." || part == ".."; }

}  // namespace

// The stamp of the directory that root, below and the first `count` of
// parts name, when it exists spelled exactly so: then each of those
// components exists as spelled, as a walk looking at them one by one would
// find.
std::optional<DirectoryListings::Stamp> DriveMap::ExactDirectory(const std::string& root,
                                                                 const std::vector<std::string>& below,
                                                                 const std::vector<std::string>& parts,
                                                                 std::size_t count) {
  std::vector<std::string> prefix = below;
  prefix.insert(prefix.end(), parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(count));
  return listings_.StampOf(JoinHost(root, prefix));
}

bool DriveMap::ExistsAsSpelled(const std::string& hostPath) {
  struct stat info {};
  count_.Add();
  return ::lstat(hostPath.c_str(), &info) == 0;
}

// Walks the components of relative onto anchor's components. Lookups stop
// at the first component that does not exist: nothing can exist below it.
// A path whose directory exists as spelled (the usual case) costs one status
// for that directory instead of one per component. With
// lastAbsentAsSpelled, the last component is known to be absent as spelled
// (when the ones before it exist so).
std::vector<std::string> DriveMap::ResolveComponents(const std::string& root, std::vector<std::string> below,
                                                     std::string_view relative, std::size_t& missing,
                                                     bool lastAbsentAsSpelled) {
  std::size_t existing = below.size();  // how many leading components are known to exist
  bool existingAsSpelled = true;        // and all of them as spelled
  std::vector<std::string> parts = SplitComponents(relative);
  // The stamp of the directory the next component is looked up in, when
  // just taken (its lookup needs it).
  std::optional<DirectoryListings::Stamp> directoryStamp;
  if (parts.size() >= 2 && std::ranges::none_of(parts, IsDotComponent)) {
    directoryStamp = ExactDirectory(root, below, parts, parts.size() - 1);
    if (directoryStamp) {
      below.insert(below.end(), std::make_move_iterator(parts.begin()), std::make_move_iterator(parts.end() - 1));
      parts.erase(parts.begin(), parts.end() - 1);
      existing = below.size();
    }
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string& part = parts[i];
    if (part == ".") continue;
    if (part == "..") {
      if (!below.empty()) below.pop_back();
      if (existing > below.size()) existing = below.size();
      continue;
    }
    if (existing == below.size()) {
      const std::string directory = JoinHost(root, below);
      const bool knownAbsent = lastAbsentAsSpelled && existingAsSpelled && i + 1 == parts.size();
      if (!knownAbsent && ExistsAsSpelled(JoinHost(directory, {part}))) {
        ++existing;
      } else if (std::optional<std::string> match = directoryStamp
                                                        ? listings_.FindIgnoringCase(directory, part, directoryStamp)
                                                        : listings_.FindIgnoringCase(directory, part)) {
        part = std::move(*match);
        ++existing;
        existingAsSpelled = false;
      }
    }
    directoryStamp.reset();
    below.push_back(std::move(part));
  }
  missing = below.size() - existing;
  return below;
}

namespace {

std::optional<std::string> ProcessCurrentDirectory(SystemCallCount& count) {
  count.Add();
  std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
  if (!cwd) return std::nullopt;
  return std::string(cwd.get());
}

}  // namespace

std::string DriveMap::VariableFor(char drive) { return std::string(DriveVariableName(drive).View()); }

std::optional<std::string> DriveMap::DriveRoot(char drive) const {
  std::optional<std::string> root = environment_.Get(DriveVariableName(drive).View());
  if (!root || root->empty()) return std::nullopt;
  return WithoutTrailingSlashes(std::move(*root));
}

// A root that cannot be resolved (not there yet) is taken as given, and
// resolved again next time.
std::string DriveMap::CanonicalRoot(const std::string& root) {
  auto known = canonicalRoots_.find(root);
  if (known != canonicalRoots_.end()) return known->second;
  std::optional<std::string> resolved = Canonical(root, count_);
  if (!resolved) return root;
  return canonicalRoots_.emplace(root, std::move(*resolved)).first->second;
}

std::optional<DriveMap::Mapping> DriveMap::LongestMappingContaining(std::string_view hostPath) {
  std::optional<Mapping> best;
  std::size_t bestLength = 0;
  for (char drive = 'A'; drive <= 'Z'; ++drive) {
    std::optional<std::string> root = DriveRoot(drive);
    if (!root) continue;
    // The host reports its directories with symbolic links resolved.
    const std::string canonical = CanonicalRoot(*root);
    const std::optional<std::string_view> rest = BelowRoot(hostPath, canonical);
    if (!rest || (best && canonical.size() <= bestLength)) continue;
    best = Mapping{drive, std::move(*root), std::string(*rest)};
    bestLength = canonical.size();
  }
  return best;
}

std::optional<DriveMap::Anchor> DriveMap::CurrentAnchor() {
  const std::optional<std::string> cwd = ProcessCurrentDirectory(count_);
  if (!cwd) return std::nullopt;
  if (std::optional<Mapping> mapping = LongestMappingContaining(*cwd)) {
    return Anchor{std::move(mapping->root), mapping->drive, SplitComponents(mapping->rest)};
  }
  return Anchor{"/", 0, SplitComponents(*cwd)};
}

bool DriveMap::ExactHost(std::string_view dosPath, std::string& path) const {
  if (dosPath.empty() || dosPath.find('\0') != std::string_view::npos) return false;
  std::string_view rest = dosPath;
  if (dosPath.front() == '/') {
    path = "/";
  } else if (dosPath.size() >= 3 && IsAsciiLetter(dosPath[0]) && dosPath[1] == ':' && IsSeparator(dosPath[2])) {
    // The drive's root as DriveRoot gives it, read straight into path.
    if (!environment_.GetInto(DriveVariableName(dosPath[0]).View(), path) || path.empty()) return false;
    DropTrailingSlashes(path);
    rest = dosPath.substr(2);
  } else {
    return false;  // relative to the current directory
  }
  // JoinHost of the root and the components, made in place.
  path.reserve(path.size() + rest.size() + 1);
  const bool plain = EachComponent(rest, [&](std::string_view part) {
    if (IsDotComponent(part)) return false;
    AppendHost(path, part);
    return true;
  });
  return plain;
}

DosResult<std::string> DriveMap::ToHost(std::string_view dosPath) {
  std::size_t missing = 0;
  return ToHost(dosPath, missing);
}

DosResult<std::string> DriveMap::ToHost(std::string_view dosPath, std::size_t& missing) {
  return Resolve(dosPath, missing, false);
}

bool DriveMap::KnownAbsent(std::string_view exactHostPath) {
  const std::size_t slash = exactHostPath.rfind('/');
  if (slash == std::string_view::npos || slash + 1 == exactHostPath.size()) return false;
  const std::string_view directory = slash == 0 ? std::string_view("/") : exactHostPath.substr(0, slash);
  return listings_.KeptListingLacks(directory, exactHostPath.substr(slash + 1));
}

DosResult<std::string> DriveMap::ToHostOfAbsent(std::string_view dosPath, std::size_t& missing) {
  return Resolve(dosPath, missing, true);
}

DosResult<std::string> DriveMap::Resolve(std::string_view dosPath, std::size_t& missing, bool lastAbsentAsSpelled) {
  missing = 0;
  if (dosPath.empty() || dosPath.find('\0') != std::string_view::npos) {
    return {DosStatus::Fail(kDosPathNotFound)};
  }
  Anchor anchor;
  std::string_view rest = dosPath;
  if (dosPath.front() == '/') {
    anchor.root = "/";
  } else if (dosPath.size() >= 2 && IsAsciiLetter(dosPath[0]) && dosPath[1] == ':') {
    const char drive = AsciiUpper(dosPath[0]);
    const std::optional<std::string> root = DriveRoot(drive);
    if (!root) return {DosStatus::Fail(kDosInvalidDrive)};
    anchor = Anchor{*root, drive, {}};
    rest = dosPath.substr(2);
    if (rest.empty() || !IsSeparator(rest.front())) {
      // "C:NAME" is relative to the current directory when that is on C:.
      const std::optional<Anchor> current = CurrentAnchor();
      if (current && current->drive == drive) anchor = *current;
    }
  } else {
    const std::optional<Anchor> current = CurrentAnchor();
    if (!current) return {DosStatus::Fail(kDosPathNotFound)};
    anchor = *current;
    if (IsSeparator(rest.front())) anchor.below.clear();  // "\NAME": the current drive's root
  }
  const std::vector<std::string> below =
      ResolveComponents(anchor.root, std::move(anchor.below), rest, missing, lastAbsentAsSpelled);
  return {DosStatus::Ok(), JoinHost(anchor.root, below)};
}

std::string DriveMap::ToDos(std::string_view hostDirectory) {
  const std::optional<Mapping> mapping = LongestMappingContaining(hostDirectory);
  if (!mapping) return std::string(hostDirectory);
  std::string dos{mapping->drive, ':', '\\'};
  for (char c : mapping->rest) dos.push_back(c == '/' ? '\\' : c);
  return dos;
}

std::string DriveMap::CurrentDirectory() {
  const std::optional<std::string> cwd = ProcessCurrentDirectory(count_);
  return cwd ? ToDos(*cwd) : std::string();
}

}  // namespace bf::platform

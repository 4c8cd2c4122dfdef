// DOS paths to host paths, and the current directory in DOS form.
//
// A drive letter X maps to the host directory named by the environment
// variable BRAMBLEFISH_DRIVE_X; a drive without one does not exist. A path
// without a drive is relative to the current directory ("\..." to the root of
// the current drive); a path beginning with "/" is a native host path.
// Components are separated by "\" or "/". Each component is looked up exactly
// first and, when absent, case-insensitively (ASCII letters) in its
// directory; a component that does not exist keeps the spelling given, so new
// files are created as the program spells them. "." is skipped and ".." never
// climbs above the root of its drive (or "/" for native paths). A path is
// never cut. Directory listings read for the case-insensitive lookups are
// kept while their directories provably stay as they were (see
// DirectoryListings). A drive's root is resolved to the directory it names
// (symbolic links followed) once for each value its variable takes: the
// mapping is fixed for the run, the components below it are looked up anew
// each time.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/directory_listings.h"
#include "platform/dos_error.h"
#include "platform/environment.h"
#include "platform/system_call_count.h"

namespace bf::platform {

class DriveMap {
 public:
  explicit DriveMap(Environment& environment) : DriveMap(environment, ownCount_) {}
  // Counts its system calls in count.
  DriveMap(Environment& environment, SystemCallCount& count)
      : environment_(environment), count_(count), listings_(count) {}
  DriveMap(const DriveMap&) = delete;
  DriveMap& operator=(const DriveMap&) = delete;

  // The host path for dosPath. Errors: 15 invalid drive (no mapping for its
  // letter), 3 path not found (an empty path, or one holding a NUL byte).
  DosResult<std::string> ToHost(std::string_view dosPath);
  // The same, telling in missing how many of its last components the
  // lookup did not find (0: the whole path exists).
  DosResult<std::string> ToHost(std::string_view dosPath, std::size_t& missing);
  // True when the host path an ExactHost gave names an entry that is
  // absent in every spelling, as the kept listing of its directory (still
  // current) shows: one status call, and no open of the name is needed to
  // know it is not there. False whenever that cannot be told so.
  bool KnownAbsent(std::string_view exactHostPath);
  // ToHost(dosPath, missing) for a path whose last component, spelled as
  // given, the caller has just found absent in a directory that exists as
  // spelled (an open of ExactHost(dosPath) failed with "no such file"): that
  // component is looked for ignoring case only, without asking for it as
  // spelled again.
  DosResult<std::string> ToHostOfAbsent(std::string_view dosPath, std::size_t& missing);

  // The host path dosPath names when each of its components exists spelled
  // as given, found without a system call, made in path (its memory serves
  // again): for a path from a drive's root or a native one, without "." or
  // ".." components; else false, and path holds nothing of use. An open of
  // it that succeeds opens what ToHost would name.
  bool ExactHost(std::string_view dosPath, std::string& path) const;

  // The DOS form of an absolute host directory: "X:\A\B" for the longest
  // mapped root that contains it ("X:\" for the root itself), else the host
  // path unchanged.
  std::string ToDos(std::string_view hostDirectory);

  // The process's current directory in DOS form (see ToDos); empty when the
  // process cannot read it.
  std::string CurrentDirectory();

  // "BRAMBLEFISH_DRIVE_C" for 'C' (or 'c').
  static std::string VariableFor(char drive);

 private:
  // Where a path starts: a host root, the drive it belongs to (0 for the
  // native root) and the components under the root, spelled as on disk.
  struct Anchor {
    std::string root;
    char drive = 0;
    std::vector<std::string> below;
  };

  // A mapped drive that contains a host path, and the path below its root.
  struct Mapping {
    char drive = 0;
    std::string root;  // as the environment gives it
    std::string rest;  // "/"-separated, empty for the root itself
  };

  std::optional<std::string> DriveRoot(char drive) const;
  // root with its symbolic links resolved, resolved once per root: a
  // drive's mapping is fixed for the run (a variable set to another root
  // is resolved afresh).
  std::string CanonicalRoot(const std::string& root);
  std::optional<Mapping> LongestMappingContaining(std::string_view hostPath);
  std::optional<Anchor> CurrentAnchor();

  std::optional<DirectoryListings::Stamp> ExactDirectory(const std::string& root, const std::vector<std::string>& below,
                                                         const std::vector<std::string>& parts, std::size_t count);
  bool ExistsAsSpelled(const std::string& hostPath);
  DosResult<std::string> Resolve(std::string_view dosPath, std::size_t& missing, bool lastAbsentAsSpelled);
  std::vector<std::string> ResolveComponents(const std::string& root, std::vector<std::string> below,
                                             std::string_view relative, std::size_t& missing, bool lastAbsentAsSpelled);

  Environment& environment_;
  SystemCallCount ownCount_;  // when the owner keeps no count of its own
  SystemCallCount& count_;
  DirectoryListings listings_;
  std::map<std::string, std::string, std::less<>> canonicalRoots_;  // root as given -> resolved
};

}  // namespace bf::platform

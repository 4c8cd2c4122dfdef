// Building the host's small flat files from a description: MAKEWILD.DAT,
// CONFDESC.DAT, NODEINFO.DAT and SECLEVEL.DAT, byte for byte as the host
// lays them out (host/*.h), for tests and for the board tool.
//
// Every byte the host data layer does not name is written as 0.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/conference_desc.h"
#include "host/make_wild_config.h"
#include "host/node_info.h"
#include "host/security_level.h"
#include "platform/bytes.h"
#include "platform/dos_error.h"
#include "platform/file_system.h"

namespace bf::boardkit {

// MAKEWILD.DAT. Directories end in "\" (the host forms file names by
// concatenation); values longer than their fields are cut.
struct HostConfigDescription {
  std::string versionText = "4.10";
  std::string sysopFirstName = "Sysop";
  std::string sysopLastName;
  std::string boardName = "Bramblefish Test Board";
  std::string filesDirectory;
  std::string usersDirectory;
  std::string nodeDirectory;
  std::string attachDirectory;
  std::uint8_t networkType = 0;      // 0 single user, 1 or 2 the lock mode
  std::uint8_t crashProtection = 0;  // 2 = journal mode
  std::string dateFormat = "mm/dd/yy";
  std::string timeFormat = "HH:mmte";
};

// One record of CONFDESC.DAT; the record's position is the conference.
struct ConferenceDescription {
  std::string messageDirectory;   // ends in "\"
  std::uint16_t maxMessages = 0;  // 0 = no maximum
  // The number the host stores in the record; by default its position.
  std::optional<std::uint16_t> storedNumber;
};

// NODEINFO.DAT's board totals.
struct NodeTotalsDescription {
  std::int32_t totalCalls = 0;
  std::int32_t totalUsers = 0;
  std::int32_t totalFiles = 0;
  std::int32_t totalMessages = 0;
  std::uint16_t messageCounter = 0;
};

// One security profile of SECLEVEL.DAT.
struct SecurityProfileDescription {
  std::string name;                // stored as given (the host keeps names upper case)
  std::vector<int> conferences;    // conferences the profile may use (0..1000)
  std::vector<int> fileAreas;      // file areas it may download from
  std::uint8_t ratioHandling = 0;  // host::RatioHandling
  std::uint8_t downloadRatio = 0;  // downloads per upload; 0 = no check
  std::uint16_t dailyDownloads = 0;
  std::uint16_t dailyKilobytes = 0;
};

// The four files of a board's configuration. NODEINFO.DAT goes in the
// node directory, the others in the home directory.
struct FlatFilesDescription {
  HostConfigDescription config;
  std::vector<ConferenceDescription> conferences;
  NodeTotalsDescription totals;
  std::vector<SecurityProfileDescription> profiles;
};

host::MakeWildConfig MakeHostConfig(const HostConfigDescription& d);
host::ConferenceDescRecord MakeConferenceDesc(const ConferenceDescription& d, std::uint16_t conference);
host::NodeInfoRecord MakeNodeInfo(const NodeTotalsDescription& d);
host::SecurityLevelRecord MakeSecurityLevel(const SecurityProfileDescription& d);

// Creates (or replaces) the file at path holding exactly these bytes.
// Returns the first failing DOS service's status; a short write (disk full)
// fails with DOS error 29 (write fault).
platform::DosStatus WriteFileBytes(platform::FileSystem& files, std::string_view path, ConstBytes bytes);

// Each writer creates or replaces its file at path; results as WriteFileBytes.
platform::DosStatus WriteMakeWildFile(platform::FileSystem& files, std::string_view path,
                                      const HostConfigDescription& d);
platform::DosStatus WriteConfDescFile(platform::FileSystem& files, std::string_view path,
                                      std::span<const ConferenceDescription> conferences);
platform::DosStatus WriteNodeInfoFile(platform::FileSystem& files, std::string_view path,
                                      const NodeTotalsDescription& d);
platform::DosStatus WriteSecLevelFile(platform::FileSystem& files, std::string_view path,
                                      std::span<const SecurityProfileDescription> profiles);

// Writes MAKEWILD.DAT, CONFDESC.DAT and SECLEVEL.DAT into homeDirectory and
// NODEINFO.DAT into the description's node directory (both end in "\" or
// "/"); the directories must exist. Stops at the first failure.
platform::DosStatus WriteFlatFiles(platform::FileSystem& files, std::string_view homeDirectory,
                                   const FlatFilesDescription& d);

}  // namespace bf::boardkit

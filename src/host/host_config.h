// The host's home directory, its configuration (MAKEWILD.DAT) and its small
// flat files: CONFDESC.DAT, NODEINFO.DAT and SECLEVEL.DAT.
//
// These files belong to the running BBS and its other nodes. They are read
// and written with the engine's file primitives, never as data sets: opened
// for one operation (deny-none on a shared board, compatibility mode
// otherwise; MAKEWILD.DAT always deny-none), read from the start as fixed
// records and closed again, without the lock-retry policy. The only lock is
// NODEINFO.DAT's writer lock (platform/writer_lock.h), which keeps the
// totals' read-modify-writes of several nodes apart and no reader out.
//
// A record counts as read when its read delivered at least one byte; a
// short record at the end of the file is used as far as it goes and the rest
// of it is 0 (no access, no maximum), never bytes of an earlier record. A
// record that cannot be read leaves the caller's record as it was.
// Operator lines are written at the console's cursor, each with a line end.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "host/conference_desc.h"
#include "host/host_context.h"
#include "host/node_info.h"
#include "host/security_level.h"

namespace bf::host {

// The longest HOMEPATH the host accepts (its field capacity); a longer one
// is taken as missing.
inline constexpr std::size_t kHomePathCapacity = 67;

// Sets HomePath and the four directories to empty and HostStatus to 0. Runs
// once when the host data layer starts.
void ClearHostPaths(HostContext& host);

// Finds the home directory and reads MAKEWILD.DAT. The home directory is
// host.homePathGiven when set (the command line's), else HOMEPATH; it may be
// a DOS path (C:\WC\) or a native one (/srv/wc/); when it ends in neither
// "\" nor "/", "\" is appended. True: homePath, makeWildConfig and the four
// directories are set, HostStatus 0 (a MAKEWILD.DAT shorter than 5379 bytes
// is used as far as it goes, the rest 0). False with HostStatus 2 and
// nothing written: HOMEPATH missing, empty or longer than 67 characters, or
// MAKEWILD.DAT cannot be opened or read. Which of them is left in
// host.homePathProblem, the failed open's error state in host.homePathError.
bool ReadHostConfig(HostContext& host);

// Record `conference` of HomePath + CONFDESC.DAT. False when it cannot be
// read (file missing, or the record beyond its end): the line
// "Cannot open " + HomePath + "CONFDESC.DAT (" + engine code + ")" is
// written, the code being 9903 for a missing file and 0 when only the record
// is missing (the engine's error state is reset first).
bool ReadConferenceDesc(HostContext& host, int conference, ConferenceDescRecord& record);

// The first 238 bytes of NodeDirectory + NODEINFO.DAT. False when nothing
// could be read: "Cannot open " + NodeDirectory + "NODEINFO.DAT".
bool ReadNodeInfo(HostContext& host, NodeInfoRecord& record);

// Writes the 238 bytes back at offset 0 (opened read/write; the rest of the
// file, if any, stays as it is). Errors are not reported; returns true.
bool WriteNodeInfo(HostContext& host, const NodeInfoRecord& record);

// The read-modify-write of the totals that other nodes make too: reads the
// 238 bytes, lets change alter them and writes them back, through one open
// (read/write) and under NODEINFO.DAT's writer lock, so that two nodes
// counting at once never lose a count. A lock that cannot be had in its
// bounded wait does not stop the change (it is made without the lock).
// False, with nothing written, when nothing could be read (the line of
// ReadNodeInfo); write errors are not reported.
bool UpdateNodeInfo(HostContext& host, const std::function<void(NodeInfoRecord&)>& change);

// Record `index` (from 1) of HomePath + SECLEVEL.DAT. False when it cannot
// be read (file missing, index below 1 or beyond the last record):
// "Cannot open in WCReadSec " + HomePath + "SECLEVEL.DAT".
bool WCReadSec(HostContext& host, SecurityLevelRecord& record, int index);

// The first profile of SECLEVEL.DAT whose stored name equals
// UpperCase(name). False, with no line written, when there is none or the
// file cannot be read.
bool FindSecurityLevel(HostContext& host, std::string_view name, SecurityLevelRecord& record);

// FindSecurityLevel, telling also whether SECLEVEL.DAT opened: one open
// answers both questions.
enum class SecurityLevelLookup : std::uint8_t { kFound, kNotFound, kCannotOpen };
SecurityLevelLookup LookUpSecurityLevel(HostContext& host, std::string_view name, SecurityLevelRecord& record);

}  // namespace bf::host

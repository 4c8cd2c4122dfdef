// The run state of the lock-retry policy (lock_retry.h) and of the bracket
// around every host database access (host_data_set.h), kept in the host
// context for the whole run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "host/conference_desc.h"

namespace bf::host {

// The three kinds of host database a bracket opens.
enum class HostDataSetKind : std::uint8_t { kMessageBase = 0, kUserDatabase = 1, kFileDatabase = 2 };
inline constexpr std::size_t kHostDataSetKinds = 3;

struct HostBracketState {
  // The pauses' generator starts from a fixed seed, so a single-node run
  // pauses the same every time.
  static constexpr std::uint32_t kInitialSeed = 1;

  // Retries made in the current run of retries, 0..50.
  std::uint8_t retryCount = 0;
  // The retry indicator may be on the screen. True at start, so the first
  // call that meets no lock blanks its place once.
  bool indicatorShown = true;
  // Draws the random part of each retry pause.
  std::minstd_rand random{kInitialSeed};

  // This run holds the exclusive lock of a data set of that kind (indexed
  // by HostDataSetKind): an inner operation neither locks nor unlocks it.
  std::array<bool, kHostDataSetKinds> lockHeld{};

  // A bracket is open: OpenHostDataSet succeeded and its EngineDone has not
  // run yet. The engine is then started on purpose, and a second bracket
  // must not stop it.
  bool bracketOpen = false;

  // An EngineInit failed in this run; its line has been written (once).
  bool engineStartFailed = false;
  std::int16_t engineStartCode = 0;  // the code of that failure

  // The data set the latest bracket opened or tried to open (CONFDESC.DAT's
  // path when a conference's description could not be read), for the
  // sysop's diagnostics.
  std::string dataSetName;

  // The description of the conference whose message base the open bracket
  // opened, as its opening read it from CONFDESC.DAT: the work inside the
  // same bracket needs no second read.
  struct OpenedConference {
    int conference = 0;
    ConferenceDescRecord desc;
  };
  std::optional<OpenedConference> openedConference;

  // On a board with crash protection: the bracket that took the lock of a
  // data set of that kind keeps its changes in one change group, committed
  // when the work is done (or, at the latest, before the unlock).
  std::array<bool, kHostDataSetKinds> groupHeld{};
  // Files that the group's changes stop naming (the copies of purged
  // messages): deleted once the group is committed, kept if it is undone.
  std::vector<std::string> deleteAfterCommit;

  bool& LockHeld(HostDataSetKind kind) { return lockHeld[static_cast<std::size_t>(kind)]; }
  bool& GroupHeld(HostDataSetKind kind) { return groupHeld[static_cast<std::size_t>(kind)]; }
};

}  // namespace bf::host

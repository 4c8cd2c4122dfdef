// bf-lock-peer: another node of the board, as small as a node can be. It
// knows only the on-disk lock protocol every node of the board keeps to,
// not this program's engine:
//   - the data file's header holds the key count K (a LongInt at offset 16,
//     its low byte read as signed);
//   - a slot record is e = (K + 1) div 8 + 1 bytes, and there are N = 250
//     node slots;
//   - the write lock of a data set is the whole slot area of its .DIA file:
//     offset 3, length e x (N + 1);
//   - node slot s is the byte at 7FFFFFFFh - s of the .DIA file, held from
//     a node's open to its close.
// Locks are open-file-description locks, as the board's other nodes take
// them, so a second open of the file (in this process or another) conflicts.
//
//   bf-lock-peer DATASET HOLD_MS [SLOT]
// DATASET is the data set's host path without extension (its .DAT and .DIA
// files are DATASET.DAT and DATASET.DIA). The peer takes its node slot
// (SLOT, default 1) and then the write lock, one attempt each, writes
// "locked" and a line end to standard output, holds both for HOLD_MS
// milliseconds (0: until a signal) or until SIGTERM or SIGINT comes,
// releases them, writes "released" and ends with status 0.
// Other statuses: 2 bad arguments, 3 a file cannot be opened or read,
// 4 a lock is held by someone else, 5 a release failed.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

constexpr std::int64_t kNodeSlots = 250;                // N
constexpr std::int64_t kSlotAreaOffset = 3;             // after the byte and the 2000 marker
constexpr std::int64_t kLastLockableByte = 0x7FFFFFFF;  // node slot s is this byte minus s
constexpr off_t kKeyCountOffset = 16;
constexpr int kMaxKeys = 10;

enum Status { kReleased = 0, kUsage = 2, kFileError = 3, kLockHeld = 4, kReleaseFailed = 5 };

bool SetLock(int fd, short type, std::int64_t offset, std::int64_t length) {
  struct flock region {};
  region.l_type = type;
  region.l_whence = SEEK_SET;
  region.l_start = static_cast<off_t>(offset);
  region.l_len = static_cast<off_t>(length);
  region.l_pid = 0;  // required of OFD locks
  return ::fcntl(fd, F_OFD_SETLK, &region) == 0;
}

// The data set's key count from its data file header; -1 when it cannot be
// read or is not 0..10.
int KeyCount(const std::string& dataFile) {
  const int fd = ::open(dataFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  unsigned char low = 0;
  const ssize_t got = ::pread(fd, &low, 1, kKeyCountOffset);
  ::close(fd);
  if (got != 1) return -1;
  const int keys = static_cast<signed char>(low);  // NOLINT(bugprone-signed-char-misuse): K is a signed byte
  return keys >= 0 && keys <= kMaxKeys ? keys : -1;
}

// The .DIA file, made as a one-byte file when it does not exist yet (as a
// node's open makes it); -1 on failure.
int OpenDia(const std::string& diaFile) {
  const int fd = ::open(diaFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  const off_t size = ::lseek(fd, 0, SEEK_END);
  const unsigned char zero = 0;
  if (size < 0 || (size == 0 && ::pwrite(fd, &zero, 1, 0) != 1)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Waits hold milliseconds (0: without end) or until one of the blocked
// signals comes.
void Hold(const sigset_t& signals, long holdMs) {
  if (holdMs == 0) {
    int which = 0;
    while (::sigwait(&signals, &which) != 0) {
    }
    return;
  }
  timespec left{holdMs / 1000, (holdMs % 1000) * 1000000L};
  timespec deadline{};
  ::clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += left.tv_sec;
  deadline.tv_nsec += left.tv_nsec;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  for (;;) {
    if (::sigtimedwait(&signals, nullptr, &left) >= 0 || errno != EINTR) return;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    std::int64_t ns = (deadline.tv_sec - now.tv_sec) * 1000000000LL + (deadline.tv_nsec - now.tv_nsec);
    if (ns <= 0) return;
    left = {static_cast<time_t>(ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)};
  }
}

bool ParseNumber(const char* text, long low, long high, long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text, &end, 10);
  return errno == 0 && end != text && *end == '\0' && value >= low && value <= high;
}

}  // namespace

int main(int argc, char** argv) {
  long holdMs = 0;
  long slot = 1;
  if ((argc != 3 && argc != 4) || !ParseNumber(argv[2], 0, 24L * 3600 * 1000, holdMs) ||
      (argc == 4 && !ParseNumber(argv[3], 1, kNodeSlots, slot))) {
    std::fprintf(stderr, "usage: bf-lock-peer DATASET HOLD_MS [SLOT 1..250]\n");
    return kUsage;
  }
  const std::string dataSet = argv[1];
  // Blocked before the locks are taken, so that a signal sent as soon as
  // "locked" is seen ends the hold instead of the process.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  ::sigprocmask(SIG_BLOCK, &signals, nullptr);

  const int keys = KeyCount(dataSet + ".DAT");
  if (keys < 0) {
    std::fprintf(stderr, "bf-lock-peer: cannot read the key count of %s.DAT\n", dataSet.c_str());
    return kFileError;
  }
  const std::int64_t recordLength = (keys + 1) / 8 + 1;
  const std::int64_t slotAreaLength = recordLength * (kNodeSlots + 1);
  const std::int64_t slotByte = kLastLockableByte - slot;

  const int dia = OpenDia(dataSet + ".DIA");
  if (dia < 0) {
    std::fprintf(stderr, "bf-lock-peer: cannot open %s.DIA\n", dataSet.c_str());
    return kFileError;
  }
  if (!SetLock(dia, F_WRLCK, slotByte, 1)) {
    std::fprintf(stderr, "bf-lock-peer: node slot %ld is taken\n", slot);
    return kLockHeld;
  }
  if (!SetLock(dia, F_WRLCK, kSlotAreaOffset, slotAreaLength)) {
    std::fprintf(stderr, "bf-lock-peer: the slot area is locked by another node\n");
    return kLockHeld;
  }
  std::printf("locked slot %ld, slot area at %lld length %lld\n", slot, static_cast<long long>(kSlotAreaOffset),
              static_cast<long long>(slotAreaLength));
  std::fflush(stdout);

  Hold(signals, holdMs);

  const bool released = SetLock(dia, F_UNLCK, kSlotAreaOffset, slotAreaLength) && SetLock(dia, F_UNLCK, slotByte, 1);
  ::close(dia);
  if (!released) return kReleaseFailed;
  std::printf("released\n");
  return kReleased;
}

// The lock peer (tests/e2e/peer/lock_peer.cpp), another node of the board
// in a process of its own, started beside the test: it takes a node slot
// and a data set's write lock, holds them for a given time or until it is
// told to let go, and ends.
//
//   test::LockPeer peer(t.HostPath("WC/MSGS/MSG000"), std::chrono::seconds(5));
//   ASSERT_TRUE(peer.WaitUntilLocked()) << peer.Output();
//   ... a run meets the lock ...
//   EXPECT_EQ(peer.Join(), 0);
#pragma once

#include <chrono>
#include <string>

namespace bf::test {

class LockPeer {
 public:
  // Starts the peer on the data set whose host path without extension is
  // dataSet. A hold of zero holds until Release.
  LockPeer(const std::string& dataSet, std::chrono::milliseconds hold, int slot = 1);
  ~LockPeer();  // releases and waits for it
  LockPeer(const LockPeer&) = delete;
  LockPeer& operator=(const LockPeer&) = delete;

  // True once the peer reports that it holds its locks; false when it ended
  // or did not say so within the timeout.
  bool WaitUntilLocked(std::chrono::seconds timeout = std::chrono::seconds(10));
  // Tells the peer to let go now (SIGTERM, which it waits for).
  void Release();
  // Waits for the peer to end: its exit status, or -1 when it did not exit.
  int Join();
  // What the peer wrote to standard output and standard error so far.
  const std::string& Output() const { return output_; }

 private:
  bool ReadSome(int timeoutMs);

  int pid_ = -1;
  int out_ = -1;  // the peer's standard output and error
  int exitStatus_ = -1;
  std::string output_;
};

}  // namespace bf::test

// The search for the next message to an addressee against the probe it
// replaces: on random bases, every call gives the probe's result.
#include "host/addressee_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "boardkit/message_base_writer.h"
#include "host/host_data_set.h"
#include "host/message_header.h"
#include "host/message_reader.h"
#include "host/support/message_bases.h"
#include "isam/engine.h"
#include "isam/engine_api.h"
#include "isam/engine_error.h"
#include "support/test_platform.h"
#include "support/test_seed.h"

namespace bf::host {
namespace {

using platform::FileCall;

constexpr int kConference = 1;
constexpr std::string_view kBase = "C:\\WC\\MSGS\\MSG001";

// Addressees of the random bases: the name searched for, names that pack
// alike (case, a control byte or blanks in place of a blank, a tail past
// the 25 characters a key holds), and names that differ.
const std::vector<std::string> kAddressees = {
    "FILE REQUEST",  "file request", "FILE\x01REQUEST", "FILE REQUEST             AND MORE",
    "FILE REQUESTS", "FILE REQUESR", "SYSOP",           "ANN SMITH",
};

// The names searched for.
const std::vector<std::string> kSearched = {"FILE REQUEST", "SYSOP", "ZED"};

struct Call {
  std::uint32_t from;
  std::uint16_t highest;
};

class AddresseeSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.homePath = "C:\\WC\\";
    t.drive.dir.MakeDirectories("WC/MSGS");
    testing::WriteConferences(t.files, 1);
  }

  // A base of `count` messages with distinct numbers from [low, high],
  // random addressees and flags. Returns the numbers stored.
  std::vector<std::uint16_t> WriteRandomBase(std::mt19937& random, int count, std::uint32_t low, std::uint32_t high) {
    std::set<std::uint16_t> numbers;
    std::uniform_int_distribution<std::uint32_t> number(low, high);
    while (static_cast<int>(numbers.size()) < count) numbers.insert(static_cast<std::uint16_t>(number(random)));
    std::vector<std::uint16_t> order(numbers.begin(), numbers.end());
    std::shuffle(order.begin(), order.end(), random);  // records in any order
    boardkit::MessageBaseDescription d;
    std::uniform_int_distribution<std::size_t> addressee(0, kAddressees.size() - 1);
    std::bernoulli_distribution received(0.3);
    for (const std::uint16_t n : order) {
      boardkit::MessageDescription m;
      m.number = n;
      m.from = "CALLER";
      m.to = kAddressees[addressee(random)];
      m.subject = "FILE.ZIP";
      m.flags = static_cast<std::uint16_t>(kMessagePosted | (received(random) ? kMessageReceived : 0));
      m.text = "text\r\x1A";
      d.messages.push_back(m);
    }
    EXPECT_TRUE(boardkit::WriteMessageBase(engine, kBase, d)) << engine.error.code;
    return {numbers.begin(), numbers.end()};
  }

  // Runs the probe and the search for each call on the open base and
  // compares their results; then the chains of calls a scan makes.
  void CompareOn(isam::DataSet* ds, const std::vector<Call>& calls) {
    for (const std::string& name : kSearched) {
      for (const Call& c : calls) Compare(ds, name, c);
      // A scan's chain: from the start, then after each number found.
      for (const std::uint16_t highest : {calls.front().highest, std::uint16_t{65535}}) {
        std::uint32_t from = 0;
        for (int step = 0; step < 70000; ++step) {
          const ProbeResult probe = Compare(ds, name, {from, highest});
          if (!probe.found) break;
          from = probe.number + 1;
        }
      }
    }
  }

  ProbeResult Compare(isam::DataSet* ds, const std::string& name, const Call& c) {
    SCOPED_TRACE(name + " from " + std::to_string(c.from) + " to " + std::to_string(c.highest));
    ++compared;
    const ProbeResult probe = ProbeMessageTo(host, ds, name, c.from, c.highest);
    const bool probeOk = engine.error.ok;
    const ProbeResult search = SearchMessageTo(host, ds, name, c.from, c.highest);
    EXPECT_EQ(search.found, probe.found);
    EXPECT_EQ(search.failed, probe.failed);
    EXPECT_EQ(search.number, probe.number);
    if (probe.found) {
      EXPECT_EQ(search.recNo, probe.recNo);
    }
    EXPECT_EQ(engine.error.ok, probeOk);
    return probe;
  }

  test::TestPlatform t;
  platform::Platform services = t.Services();
  isam::Engine engine{services};
  HostContext host{services, engine};
  int compared = 0;
};

TEST_F(AddresseeSearchTest, GivesTheProbesResultOnRandomBases) {
  const std::uint32_t seed = test::TestSeed();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  struct Shape {
    const char* name;
    int count;
    std::uint32_t low, high;          // the numbers of the messages
    std::uint32_t fromLow, fromHigh;  // where the single calls start
  };
  const std::vector<Shape> shapes = {
      {"an empty base", 0, 1, 1, 0, 3},
      {"a few low numbers", 6, 1, 20, 0, 22},
      {"dense numbers", 120, 1, 150, 0, 152},
      {"sparse numbers", 60, 1, 2000, 0, 2002},
      {"the top of the range", 40, 65450, 65535, 65400, 65536},
  };
  for (const Shape& shape : shapes) {
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE(std::string(shape.name) + ", round " + std::to_string(round));
      const std::vector<std::uint16_t> numbers = WriteRandomBase(random, shape.count, shape.low, shape.high);
      const std::uint16_t last = numbers.empty() ? 0 : numbers.back();
      std::uniform_int_distribution<std::uint32_t> from(shape.fromLow, shape.fromHigh);
      std::uniform_int_distribution<std::uint32_t> highest(shape.fromLow,
                                                           std::min<std::uint32_t>(shape.fromHigh, 65535));
      std::vector<Call> calls = {{0, last}, {last, last}, {last + 1U, last}};
      for (int i = 0; i < 40; ++i) {
        // The status record's highest: as stored, or above or below the last (a stale or damaged record).
        calls.push_back({from(random), i % 3 == 0 ? last : static_cast<std::uint16_t>(highest(random))});
      }
      isam::DataSet* ds = nullptr;
      ASSERT_TRUE(OpenHostDataSet(host, HostDataSetKind::kMessageBase, kConference, ds));
      CompareOn(ds, calls);
      HostEngineDone(host);
    }
  }
  EXPECT_GT(compared, 1000);
}

// A search that fails other than at the end fails as the probe does, with
// the engine's code left in place.
TEST_F(AddresseeSearchTest, AFailedSearchIsReported) {
  std::mt19937 random(7);
  WriteRandomBase(random, 30, 1, 100);
  isam::DataSet* ds = nullptr;
  ASSERT_TRUE(OpenHostDataSet(host, HostDataSetKind::kMessageBase, kConference, ds));
  t.files.Fail(FileCall::kRead, 1, platform::kDosAccessDenied, platform::Repeat::kFromThenOn);
  const ProbeResult search = SearchMessageTo(host, ds, "FILE REQUEST", 1, 100);
  t.files.Reset();
  EXPECT_TRUE(search.failed);
  EXPECT_FALSE(search.found);
  EXPECT_EQ(search.number, 1U);
  EXPECT_FALSE(engine.error.ok);
  HostEngineDone(host);
}

}  // namespace
}  // namespace bf::host

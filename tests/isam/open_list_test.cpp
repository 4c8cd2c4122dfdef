/*
 * Checks the engine's list of open data sets through register, unregister and lookup calls,
 * comparing the entries in order and the heap use after them. Entries are matched by address, so
 * one data set may be listed twice. Each entry costs one node of kOpenListNodeSize on the
 * platform's heap, which is how the tests see nodes being taken and given back.
 */
#include "isam/open_list.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "isam/data_set.h"
#include "isam/engine.h"
#include "support/primitives_fixture.h"

namespace bf::isam {
namespace {

class OpenListTest : public testing::PrimitivesFixture {
 protected:
  // Only the addresses of data sets matter to the list.
  std::array<DataSet, 3> sets;
};

TEST_F(OpenListTest, RegistersInOrderAndRemovesTheFirstMatch) {
  RegisterDataSet(engine(), &sets[0]);
  RegisterDataSet(engine(), &sets[1]);
  RegisterDataSet(engine(), &sets[0]);
  RegisterDataSet(engine(), &sets[2]);
  EXPECT_TRUE(error().ok);
  EXPECT_EQ(engine().openList.Entries(), (std::vector<DataSet*>{&sets[0], &sets[1], &sets[0], &sets[2]}));
  // An absolute figure, so it also relies on the heap being empty when the test starts.
  EXPECT_EQ(heap().Used(), 4 * kOpenListNodeSize);

  UnregisterDataSet(engine(), &sets[0]);
  EXPECT_EQ(engine().openList.Entries(), (std::vector<DataSet*>{&sets[1], &sets[0], &sets[2]}));
  // The second registration of the same address still counts: one removal takes out one entry.
  EXPECT_TRUE(IsDataSetOpen(engine(), &sets[0]));
  UnregisterDataSet(engine(), &sets[0]);
  EXPECT_FALSE(IsDataSetOpen(engine(), &sets[0]));
  EXPECT_TRUE(IsDataSetOpen(engine(), &sets[1]));
  EXPECT_EQ(heap().Used(), 2 * kOpenListNodeSize);
}

TEST_F(OpenListTest, UnregisteringWhatIsNotThereResetsTheErrorAndChangesNothing) {
  RegisterDataSet(engine(), &sets[1]);
  // Planted after the registration, which would itself reset the error.
  error().Fail(code::kDosFailure);
  error().dosError = 5;
  UnregisterDataSet(engine(), &sets[2]);
  UnregisterDataSet(engine(), nullptr);
  EXPECT_TRUE(error().ok);
  EXPECT_EQ(error().dosError, 0);
  EXPECT_EQ(engine().openList.Entries(), std::vector<DataSet*>{&sets[1]});
  EXPECT_FALSE(IsDataSetOpen(engine(), nullptr));
}

TEST_F(OpenListTest, AFullHeapFailsWith10100AndAppendsNothing) {
  // Room for one node and all but one byte of a second, so the first registration fits and the
  // next fails.
  heap().SetLimit(heap().Used() + kOpenListNodeSize + kOpenListNodeSize - 1);
  RegisterDataSet(engine(), &sets[0]);
  EXPECT_TRUE(error().ok);
  RegisterDataSet(engine(), &sets[1]);
  EXPECT_FALSE(error().ok);
  EXPECT_EQ(error().code, code::kNoMemory);
  EXPECT_FALSE(IsDataSetOpen(engine(), &sets[1]));
  EXPECT_EQ(engine().openList.Entries(), std::vector<DataSet*>{&sets[0]});

  // A node given back makes room again; registering resets the error first.
  UnregisterDataSet(engine(), &sets[0]);
  RegisterDataSet(engine(), &sets[1]);
  EXPECT_TRUE(error().ok);
  EXPECT_EQ(engine().openList.Entries(), std::vector<DataSet*>{&sets[1]});
}

TEST_F(OpenListTest, AnEngineGivesItsNodesBackWhenItEnds) {
  const std::size_t before = heap().Used();
  {
    // Shares the platform, and so the heap, with the fixture's engine; the inner block ends its
    // life before the last heap check.
    Engine second(engine().platform);
    RegisterDataSet(second, &sets[0]);
    RegisterDataSet(second, &sets[1]);
    EXPECT_EQ(heap().Used(), before + 2 * kOpenListNodeSize);
    // Two engines, two lists.
    EXPECT_FALSE(IsDataSetOpen(engine(), &sets[0]));
  }
  EXPECT_EQ(heap().Used(), before);
}

}  // namespace
}  // namespace bf::isam

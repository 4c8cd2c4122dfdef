// The emulated expanded-memory manager: absent without pages; handles own
// logical pages; what is written through the frame stays with its logical
// page across maps; save and restore of the page map; the services' failures.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/expanded_memory.h"

namespace bf::platform {
namespace {

using Service = ExpandedMemory::Service;
constexpr std::size_t kPage = ExpandedMemory::kPageSize;

// Each service reports failure in its own way: -1 where a count or handle is expected, 0 for the
// version, null for the frame and false for the rest. So -1 free pages means no manager, while 0
// means that all pages are in use.
TEST(ExpandedMemoryTest, WithoutPagesThereIsNoManagerAndEveryServiceFails) {
  ExpandedMemory none;
  EXPECT_FALSE(none.VectorSet());
  EXPECT_EQ(none.DeviceName(), (std::array<char, 8>{}));
  EXPECT_EQ(none.PageFrame(), nullptr);
  EXPECT_EQ(none.UnallocatedPages(), -1);
  EXPECT_EQ(none.AllocatePages(1), -1);
  EXPECT_EQ(none.Version(), 0);
  EXPECT_FALSE(none.MapPage(0, 0, 1));
  EXPECT_FALSE(none.SavePageMap(1));
  EXPECT_FALSE(none.RestorePageMap(1));
  EXPECT_FALSE(none.DeallocatePages(1));

  // Asking for zero pages is the same as having no manager.
  ExpandedMemory zero(ExpandedMemory::Setup{.pages = 0});
  EXPECT_FALSE(zero.VectorSet());
}

TEST(ExpandedMemoryTest, AManagerShowsItsNameVersionAndFreePages) {
  ExpandedMemory ems(ExpandedMemory::Setup{.pages = 10});
  EXPECT_TRUE(ems.VectorSet());
  const std::array<char, 8> name = ems.DeviceName();
  EXPECT_EQ(std::string(name.begin(), name.end()), "EMMXXXX0");
  EXPECT_EQ(ems.Version(), 0x40);
  EXPECT_NE(ems.PageFrame(), nullptr);
  EXPECT_EQ(ems.UnallocatedPages(), 10);
  // The result is signed and wider than a handle so that -1 can signal failure. Handles are
  // positive and are narrowed to 16 bits for the other services.
  const std::int32_t a = ems.AllocatePages(4);
  const std::int32_t b = ems.AllocatePages(6);
  EXPECT_GT(a, 0);
  EXPECT_GT(b, 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(ems.UnallocatedPages(), 0);
  EXPECT_EQ(ems.AllocatePages(1), -1);  // none left
  // A request for no pages fails on its own account, not only because none are left.
  EXPECT_EQ(ems.AllocatePages(0), -1);
  EXPECT_TRUE(ems.DeallocatePages(static_cast<std::uint16_t>(a)));
  EXPECT_FALSE(ems.DeallocatePages(static_cast<std::uint16_t>(a)));  // already given back
  // The four pages of the first handle are free again; the second handle keeps its six and is the
  // one still counted below.
  EXPECT_EQ(ems.UnallocatedPages(), 4);
  EXPECT_EQ(ems.HandleCount(), 1u);
}

// Eight logical pages share four physical ones, so from n = 4 on each map pushes out a page that
// was just filled, whose contents must be kept.
TEST(ExpandedMemoryTest, WhatIsWrittenThroughTheFrameStaysWithItsLogicalPage) {
  ExpandedMemory ems(ExpandedMemory::Setup{.pages = 8});
  const auto h = static_cast<std::uint16_t>(ems.AllocatePages(8));
  std::uint8_t* frame = ems.PageFrame();
  // Logical pages 0 to 7 each marked through physical page (n mod 4).
  for (std::uint16_t n = 0; n < 8; ++n) {
    const std::uint8_t p = n % 4;
    ASSERT_TRUE(ems.MapPage(p, n, h));
    // For n = 4 and above the physical page last showed a filled page, so a zero here proves that
    // the contents were exchanged and not only the bookkeeping.
    EXPECT_EQ(frame[p * kPage + 5], 0) << "a new page is zero";
    std::memset(frame + p * kPage, 0x10 + n, kPage);
  }
  // Shown again, in other physical pages, each keeps its own contents.
  for (std::uint16_t n = 0; n < 8; ++n) {
    // The order is reversed, so page 0, written through physical page 0, now appears in physical
    // page 3. Contents tied to the physical page would fail here.
    const std::uint8_t p = 3 - n % 4;
    ASSERT_TRUE(ems.MapPage(p, n, h));
    EXPECT_EQ(frame[p * kPage], 0x10 + n);
    EXPECT_EQ(frame[p * kPage + kPage - 1], 0x10 + n);
  }
  // Neighbouring physical pages are one contiguous stretch of the frame.
  ASSERT_TRUE(ems.MapPage(1, 2, h));
  // Logical pages 2 and 3 now lie side by side, so the last byte of one (0x12) is directly
  // followed by the first byte of the other (0x13).
  ASSERT_TRUE(ems.MapPage(2, 3, h));
  EXPECT_EQ(frame[2 * kPage - 1], 0x12);
  EXPECT_EQ(frame[2 * kPage], 0x13);
}

TEST(ExpandedMemoryTest, ARestoredMapShowsWhatWasMappedAndWrittenBeforeTheSave) {
  ExpandedMemory ems(ExpandedMemory::Setup{.pages = 8});
  const auto a = static_cast<std::uint16_t>(ems.AllocatePages(4));
  const auto b = static_cast<std::uint16_t>(ems.AllocatePages(4));
  std::uint8_t* frame = ems.PageFrame();
  // Only physical pages 0 and 2 are mapped at the save. The saved map must also record that 1 and
  // 3 were empty, because the restore has to empty them again.
  ASSERT_TRUE(ems.MapPage(0, 1, a));
  ASSERT_TRUE(ems.MapPage(2, 3, a));
  frame[0] = 0xA1;
  frame[2 * kPage] = 0xA3;
  ASSERT_TRUE(ems.SavePageMap(a));
  EXPECT_FALSE(ems.SavePageMap(a)) << "one saved map per handle";
  // All four physical pages now show handle b, which pushes out both of a's pages and fills the
  // two that were empty.
  for (std::uint8_t p = 0; p < 4; ++p) {
    ASSERT_TRUE(ems.MapPage(p, p, b));
    frame[p * kPage] = static_cast<std::uint8_t>(0xB0 + p);
  }
  EXPECT_FALSE(ems.DeallocatePages(a)) << "a handle holding a saved map keeps it";
  ASSERT_TRUE(ems.RestorePageMap(a));
  EXPECT_FALSE(ems.RestorePageMap(a)) << "a restored map is forgotten";
  EXPECT_EQ(ems.MappingOf(0), (ExpandedMemory::Mapping{a, 1}));
  EXPECT_EQ(ems.MappingOf(1), std::nullopt);
  EXPECT_EQ(ems.MappingOf(2), (ExpandedMemory::Mapping{a, 3}));
  EXPECT_EQ(frame[0], 0xA1);
  EXPECT_EQ(frame[2 * kPage], 0xA3);
  // Handle b's pages were written back when the restore replaced them.
  ASSERT_TRUE(ems.MapPage(1, 0, b));
  // Pages 0 and 2 of b were in the two physical pages that the restore gave back to a. They are
  // read through other physical pages, so the values must come from the stored pages.
  ASSERT_TRUE(ems.MapPage(3, 2, b));
  EXPECT_EQ(frame[kPage], 0xB0);
  EXPECT_EQ(frame[3 * kPage], 0xB2);
  // This works now because the restore used up the saved map that blocked it before.
  EXPECT_TRUE(ems.DeallocatePages(a));
  EXPECT_EQ(ems.MappingOf(0), std::nullopt) << "a given-back page is no longer shown";
}

TEST(ExpandedMemoryTest, ServicesRefuseWhatTheManagerDoesNotHold) {
  ExpandedMemory ems(ExpandedMemory::Setup{.pages = 4});
  // The handle owns two of the four pages, so logical page 2 is refused although the manager has
  // pages left.
  const auto h = static_cast<std::uint16_t>(ems.AllocatePages(2));
  EXPECT_FALSE(ems.MapPage(4, 0, h)) << "physical page above 3";
  EXPECT_FALSE(ems.MapPage(0, 2, h)) << "logical page the handle does not own";
  EXPECT_FALSE(ems.MapPage(0, 0, h + 1)) << "unknown handle";
  EXPECT_FALSE(ems.SavePageMap(0));
  EXPECT_FALSE(ems.RestorePageMap(h)) << "nothing saved";
  EXPECT_EQ(ems.MappingOf(0), std::nullopt);
}

TEST(ExpandedMemoryTest, AnInjectedFailureHitsTheChosenCallOnceAndChangesNothing) {
  ExpandedMemory ems(ExpandedMemory::Setup{.pages = 4});
  const auto h = static_cast<std::uint16_t>(ems.AllocatePages(4));
  // The second argument is the number of calls to let through first: with 1, the next call
  // succeeds and the one after it fails. Without it, the very next call fails.
  ems.FailCall(Service::kMapPage, 1);
  EXPECT_TRUE(ems.MapPage(0, 0, h));
  EXPECT_FALSE(ems.MapPage(1, 1, h));
  EXPECT_EQ(ems.MappingOf(1), std::nullopt);
  EXPECT_TRUE(ems.MapPage(1, 1, h));
  // The failed call is counted along with the two that succeeded.
  EXPECT_EQ(ems.Calls(Service::kMapPage), 3u);

  ems.FailCall(Service::kUnallocatedPages);
  EXPECT_EQ(ems.UnallocatedPages(), -1);
  // All four pages belong to the handle, so the true answer is 0, distinct from the injected -1.
  EXPECT_EQ(ems.UnallocatedPages(), 0);
  ems.FailCall(Service::kVersion);
  EXPECT_EQ(ems.Version(), 0);
  ems.FailCall(Service::kSavePageMap);
  EXPECT_FALSE(ems.SavePageMap(h));
  // A handle can hold one saved map, so this succeeds only if the failed call before it saved
  // nothing.
  EXPECT_TRUE(ems.SavePageMap(h));
}

TEST(ExpandedMemoryTest, ATestCanGiveAnotherVersionOrDeviceName) {
  ExpandedMemory ems(ExpandedMemory::Setup{.pages = 20, .version = 0x30, .deviceName = "EMMQXXX0"});
  EXPECT_EQ(ems.Version(), 0x30);
  const std::array<char, 8> name = ems.DeviceName();
  EXPECT_EQ(std::string(name.begin(), name.end()), "EMMQXXX0");
  // Installing again replaces the setup of an existing manager. With the vector left unset it
  // counts as absent even though it has pages.
  ems.Install(ExpandedMemory::Setup{.pages = 20, .vectorSet = false});
  EXPECT_FALSE(ems.VectorSet());
}

}  // namespace
}  // namespace bf::platform

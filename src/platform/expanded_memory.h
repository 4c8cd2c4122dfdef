// The expanded-memory manager, emulated in the process: a page frame of four
// 16 KB physical pages, logical pages owned by handles, and the services the
// program asks of such a manager (get the frame, count free pages,
// allocate, map, deallocate, version, save and restore a page map).
//
// The frame is one contiguous 64 KB buffer, so a block that spans two
// neighbouring physical pages is contiguous as it is on a real machine.
// Mapping a logical page into a physical page copies the page out that was
// shown there back into its logical page, then copies the new one in: the
// frame shows the logical page's contents, and what is written through the
// frame reaches the logical page when the physical page is given to another
// page (or the mapping is saved over by a restore). A logical page is meant
// to be shown in one physical page at a time; shown in two, they are two
// copies and the one written back last wins.
//
// The manager is absent unless it is given pages: then the driver test
// (vector and device name) fails and every service fails. A test can give it
// another version or device name, and make any service fail on a chosen call.
//
// Single-threaded.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bf::platform {

class ExpandedMemory {
 public:
  static constexpr std::size_t kPageSize = 16384;
  static constexpr std::size_t kPhysicalPages = 4;
  static constexpr std::size_t kFrameSize = kPageSize * kPhysicalPages;
  static constexpr std::uint8_t kVersion40 = 0x40;  // BCD
  static constexpr std::size_t kMaxHandles = 254;

  // The services, by their function numbers.
  enum class Service : std::uint8_t {
    kPageFrame = 0x41,
    kUnallocatedPages = 0x42,
    kAllocatePages = 0x43,
    kMapPage = 0x44,
    kDeallocatePages = 0x45,
    kVersion = 0x46,
    kSavePageMap = 0x47,
    kRestorePageMap = 0x48,
  };

  struct Setup {
    std::uint32_t pages = 0;  // 0: no manager
    std::uint8_t version = kVersion40;
    std::string deviceName = "EMMXXXX0";
    bool vectorSet = true;  // the interrupt vector points at a driver
  };

  ExpandedMemory() = default;  // absent
  explicit ExpandedMemory(const Setup& setup) { Install(setup); }
  ExpandedMemory(const ExpandedMemory&) = delete;
  ExpandedMemory& operator=(const ExpandedMemory&) = delete;

  // Puts a manager with setup's pages in place (none with 0 pages), as it
  // is when the machine starts: no handle, nothing mapped, nothing saved.
  void Install(const Setup& setup);

  // What the driver test finds: whether the interrupt vector is set, and the
  // 8 bytes of the device name at offset 000Ah of the driver's segment (all
  // 0 without a driver).
  bool VectorSet() const { return installed_ && setup_.vectorSet; }
  std::array<char, 8> DeviceName() const;

  // 41h: the frame, nullptr on failure.
  std::uint8_t* PageFrame();
  // 42h: the logical pages not allocated to any handle; -1 on failure.
  std::int32_t UnallocatedPages();
  // 43h: a new handle owning `pages` logical pages (1 or more), their
  // contents zero; -1 on failure (no manager, 0 pages, not enough pages or
  // no handle left).
  std::int32_t AllocatePages(std::uint16_t pages);
  // 44h: shows logical page `logical` of handle in physical page `physical`
  // (0 to 3). Fails for an unknown handle, a page the handle does not own or
  // a physical page above 3; nothing changes then.
  bool MapPage(std::uint8_t physical, std::uint16_t logical, std::uint16_t handle);
  // 45h: gives the handle's pages back. Fails for an unknown handle and for
  // a handle under which a page map is saved (the manager keeps that context
  // until it is restored). Physical pages that showed the handle's pages are
  // left showing none.
  bool DeallocatePages(std::uint16_t handle);
  // 46h: the version in BCD; 0 on failure.
  std::uint8_t Version();
  // 47h: saves the mapping of the four physical pages under handle. Fails
  // for an unknown handle and when a map is already saved under it.
  bool SavePageMap(std::uint16_t handle);
  // 48h: brings back the mapping saved under handle and forgets it. Fails
  // for an unknown handle and when no map is saved under it.
  bool RestorePageMap(std::uint16_t handle);

  // For tests: the call of service s that comes after `skip` more calls of
  // it fails once (and changes nothing).
  void FailCall(Service s, unsigned skip = 0);
  // For tests: how many calls of service s were made.
  unsigned Calls(Service s) const { return calls_[Index(s)]; }
  // For tests: the handle and logical page shown in physical page p.
  struct Mapping {
    std::uint16_t handle = 0;
    std::uint16_t logical = 0;
    bool operator==(const Mapping&) const = default;
  };
  std::optional<Mapping> MappingOf(std::size_t physical) const { return frameMap_.at(physical); }
  std::size_t HandleCount() const;

 private:
  using FrameMap = std::array<std::optional<Mapping>, kPhysicalPages>;
  struct Handle {
    bool allocated = false;
    std::vector<std::uint8_t> pages;  // kPageSize bytes per logical page
    std::optional<FrameMap> saved;
  };

  static std::size_t Index(Service s) { return static_cast<std::size_t>(s) - 0x41; }
  // Counts the call; false when it is to fail (no manager, or injected).
  bool Enter(Service s);
  Handle* Find(std::uint16_t handle);
  std::uint8_t* Frame(std::size_t physical) { return frame_.data() + physical * kPageSize; }
  std::uint8_t* Store(const Mapping& m);
  void WriteBack(std::size_t physical);
  void Load(std::size_t physical);
  std::uint32_t AllocatedPages() const;

  Setup setup_;
  bool installed_ = false;
  std::vector<std::uint8_t> frame_;
  FrameMap frameMap_{};
  std::vector<Handle> handles_;  // handles_[h - 1] is handle h
  std::array<unsigned, 8> calls_{};
  std::array<std::optional<unsigned>, 8> failAfter_{};
};

}  // namespace bf::platform

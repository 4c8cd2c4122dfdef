// The flat host records: each field at its offset, string capacities, and
// every other byte carried unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "host/conference_desc.h"
#include "host/make_wild_config.h"
#include "host/node_info.h"
#include "host/security_level.h"

namespace bf::host {
namespace {

// Checks four host records, each a plain byte array behind getters and setters. Some tests put raw
// bytes at fixed offsets and read them back through getters; others fill a record with Pattern,
// keep a copy, call setters and compare the two. ChangedOutside counts the differing bytes beyond
// the ranges a test meant to write, so a count of zero shows that the neighbours were carried. The
// copy must be taken after the fill and before the first setter.
template <std::size_t N>
std::array<std::uint8_t, N> Pattern() {
  std::array<std::uint8_t, N> b{};
  // Seven is odd, so 256 consecutive indexes give 256 different values and neighbouring bytes
  // differ. Byte 36 is 255 and byte 37 wraps to 6.
  for (std::size_t i = 0; i < N; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return b;
}

// Bytes that differ between two records, outside the given ranges.
template <std::size_t N>
int ChangedOutside(const std::array<std::uint8_t, N>& a, const std::array<std::uint8_t, N>& b,
                   std::initializer_list<std::pair<std::size_t, std::size_t>> ranges) {
  int changed = 0;
  for (std::size_t i = 0; i < N; ++i) {
    // A range is a start and a length, not a start and an end: {6, 16} covers bytes 6 to 21.
    const bool inside =
        std::any_of(ranges.begin(), ranges.end(), [&](auto r) { return i >= r.first && i < r.first + r.second; });
    if (!inside && a[i] != b[i]) ++changed;
  }
  return changed;
}

TEST(MakeWildConfig, FieldsAtTheirOffsets) {
  MakeWildConfig c;
  // A string field is a length byte followed by its characters, so the text starts one byte after
  // the field's offset.
  c.bytes[0] = 4, std::copy_n("4.10", 4, c.bytes.begin() + 1);
  c.bytes[6] = 3, std::copy_n("Ann", 3, c.bytes.begin() + 7);
  c.bytes[22] = 5, std::copy_n("Smith", 5, c.bytes.begin() + 23);
  c.bytes[64] = 4, std::copy_n("Moon", 4, c.bytes.begin() + 65);
  c.bytes[95] = 3, std::copy_n("F:\\", 3, c.bytes.begin() + 96);
  c.bytes[163] = 3, std::copy_n("U:\\", 3, c.bytes.begin() + 164);
  c.bytes[231] = 3, std::copy_n("N:\\", 3, c.bytes.begin() + 232);
  c.bytes[299] = 3, std::copy_n("A:\\", 3, c.bytes.begin() + 300);
  c.bytes[380] = 2;
  c.bytes[381] = 2;
  c.bytes[811] = 8, std::copy_n("dd/mm/yy", 8, c.bytes.begin() + 812);
  c.bytes[852] = 5, std::copy_n("hh:mm", 5, c.bytes.begin() + 853);
  EXPECT_EQ(c.VersionText(), "4.10");
  EXPECT_EQ(c.SysopFirstName(), "Ann");
  EXPECT_EQ(c.SysopLastName(), "Smith");
  EXPECT_EQ(c.BoardName(), "Moon");
  EXPECT_EQ(c.FilesDirectory(), "F:\\");
  EXPECT_EQ(c.UsersDirectory(), "U:\\");
  EXPECT_EQ(c.NodeDirectory(), "N:\\");
  EXPECT_EQ(c.AttachDirectory(), "A:\\");
  EXPECT_EQ(c.NetworkType(), 2);
  EXPECT_TRUE(c.Shared());
  EXPECT_TRUE(c.JournalMode());
  EXPECT_EQ(c.DateFormat(), "dd/mm/yy");
  EXPECT_EQ(c.TimeFormat(), "hh:mm");
}

TEST(MakeWildConfig, LengthBytesAboveTheCapacityAreCut) {
  MakeWildConfig c;
  c.bytes = Pattern<MakeWildConfig::kSize>();
  struct Case {
    std::size_t at;
    std::size_t capacity;
    std::string (MakeWildConfig::*get)() const;
  };
  const Case cases[] = {
      {0, 5, &MakeWildConfig::VersionText},      {6, 15, &MakeWildConfig::SysopFirstName},
      {22, 41, &MakeWildConfig::SysopLastName},  {64, 30, &MakeWildConfig::BoardName},
      {95, 67, &MakeWildConfig::FilesDirectory}, {163, 67, &MakeWildConfig::UsersDirectory},
      {231, 67, &MakeWildConfig::NodeDirectory}, {299, 67, &MakeWildConfig::AttachDirectory},
      {811, 40, &MakeWildConfig::DateFormat},    {852, 255, &MakeWildConfig::TimeFormat},
  };
  for (const Case& k : cases) {
    MakeWildConfig r = c;
    // 0xFF exceeds the capacity in each row but the last. TimeFormat holds 255 characters, so
    // there it is a full field and nothing is cut.
    r.bytes[k.at] = 0xFF;
    const std::string s = (r.*k.get)();
    // ASSERT rather than EXPECT: an empty result must end the test before back() is called on it.
    ASSERT_EQ(s.size(), k.capacity) << k.at;
    // The last character must come from the field's last byte. For VersionText that is byte 5,
    // which the pattern sets to 5 * 7 + 3 = 38.
    EXPECT_EQ(static_cast<std::uint8_t>(s.back()), r.bytes[k.at + k.capacity]) << k.at;
  }
}

TEST(MakeWildConfig, SettersCutToTheFieldAndCarryEveryOtherByte) {
  MakeWildConfig c;
  c.bytes = Pattern<MakeWildConfig::kSize>();
  const MakeWildConfig before = c;
  c.SetSysopFirstName(std::string(20, 'F'));
  c.SetBoardName("Moon");
  c.SetNodeDirectory(std::string(80, 'N'));
  c.SetNetworkType(1);
  c.SetTimeFormat("HH:mmte");
  EXPECT_EQ(c.SysopFirstName(), std::string(15, 'F'));
  EXPECT_EQ(c.BoardName(), "Moon");
  EXPECT_EQ(c.NodeDirectory(), std::string(67, 'N'));
  EXPECT_EQ(c.NetworkType(), 1);
  EXPECT_EQ(c.TimeFormat(), "HH:mmte");
  // A cut string changes its whole field: 15 characters and the length byte make 16. The time
  // format changes only 8 bytes, its length and seven characters.
  EXPECT_EQ(ChangedOutside(before.bytes, c.bytes, {{6, 16}, {64, 31}, {231, 68}, {380, 1}, {852, 8}}), 0);
  EXPECT_EQ(c.bytes[64 + 5], before.bytes[64 + 5]);  // after the stored characters: left as it was
}

TEST(ConferenceDescRecord, FieldsOffsetsAndCapacity) {
  ConferenceDescRecord r;
  r.bytes = Pattern<ConferenceDescRecord::kSize>();
  const ConferenceDescRecord before = r;
  r.SetMessageDirectory("C:\\WC\\MSGS\\");
  r.SetConferenceNumber(0x0102);
  r.SetMaxMessages(500);
  EXPECT_EQ(r.MessageDirectory(), "C:\\WC\\MSGS\\");
  // The length byte counts the characters of the path, 11 here, since each escaped backslash is
  // stored as one.
  EXPECT_EQ(r.bytes[519], 11);
  EXPECT_EQ(r.bytes[590], 0x02);
  EXPECT_EQ(r.bytes[591], 0x01);
  EXPECT_EQ(r.ConferenceNumber(), 0x0102);
  EXPECT_EQ(r.MaxMessages(), 500);
  EXPECT_EQ(ChangedOutside(before.bytes, r.bytes, {{519, 12}, {590, 2}, {598, 2}}), 0);
  r.bytes[519] = 0xFF;  // would run past the end of the record
  // Seventy characters end at byte 589, just before the conference number at 590.
  EXPECT_EQ(r.MessageDirectory().size(), 70u);
}

TEST(NodeInfoRecord, FieldsAndThePostedMessageCount) {
  NodeInfoRecord r;
  r.bytes = Pattern<NodeInfoRecord::kSize>();
  const NodeInfoRecord before = r;
  r.SetTotalCalls(100000);
  r.SetTotalUsers(42);
  r.SetTotalFiles(-1);
  r.SetTotalMessages(7);
  r.SetMessageCounter(65535);
  EXPECT_EQ(r.TotalCalls(), 100000);
  EXPECT_EQ(r.TotalUsers(), 42);
  EXPECT_EQ(r.TotalFiles(), -1);
  EXPECT_EQ(r.bytes[39], 0xA0);  // 100000 = 000186A0h, little-endian
  EXPECT_EQ(r.bytes[41], 0x01);
  // One call adds one to both the total and the counter: 7 becomes 8, while the 16-bit counter
  // goes from 65535 to 0.
  r.CountPostedMessage();
  EXPECT_EQ(r.TotalMessages(), 8);
  EXPECT_EQ(r.MessageCounter(), 0);  // a host word wraps
  // The four 32-bit totals fill bytes 39 to 54 and the message counter bytes 57 and 58. Bytes 55
  // and 56 between them must stay as they were.
  EXPECT_EQ(ChangedOutside(before.bytes, r.bytes, {{39, 16}, {57, 2}}), 0);
  // The total wraps as well: one more than the largest signed 32-bit value reads back as the
  // smallest.
  r.SetTotalMessages(0x7FFFFFFF);
  r.CountPostedMessage();
  EXPECT_EQ(r.TotalMessages(), INT32_MIN);
}

TEST(SecurityLevelRecord, ConferenceBits) {
  SecurityLevelRecord r;
  struct Case {
    int conference;
    std::size_t byte;
    std::uint8_t mask;
  };
  // Conference n is bit n % 8, lowest bit first, of byte 31 + n / 8. For 999 that is bit 7 of byte
  // 31 + 124 = 155.
  const Case cases[] = {{0, 31, 0x01}, {7, 31, 0x80}, {8, 32, 0x01}, {999, 155, 0x80}, {1000, 156, 0x01}};
  for (const Case& c : cases) {
    r.bytes.fill(0);
    r.bytes[c.byte] = c.mask;
    // The scan runs past both ends of the set, so a single stored bit must grant exactly one
    // conference and no number outside it.
    for (int n = -1; n <= 1008; ++n) EXPECT_EQ(r.ConferenceAccess(n), n == c.conference) << n;
    r.bytes.fill(0);
    r.SetConferenceAccess(c.conference, true);
    EXPECT_EQ(r.bytes[c.byte], c.mask);
    // Every other byte must still be zero, so the setter touched one byte only.
    EXPECT_EQ(std::count(r.bytes.begin(), r.bytes.end(), 0), SecurityLevelRecord::kSize - 1);
  }
}

TEST(SecurityLevelRecord, FileAreaBitsStopBeforeTheRatioFields) {
  SecurityLevelRecord r;
  r.bytes.fill(0xFF);
  EXPECT_TRUE(r.FileAreaAccess(0));
  // Area n is bit n % 8 of byte 157 + n / 8: 3295 / 8 is 411, which gives byte 568. With all bytes
  // at 0xFF, a refusal below can come only from the range check.
  EXPECT_TRUE(r.FileAreaAccess(3295));   // byte 568
  EXPECT_FALSE(r.FileAreaAccess(3296));  // would be the ratio byte
  EXPECT_FALSE(r.FileAreaAccess(5000));  // past the record
  EXPECT_FALSE(r.FileAreaAccess(-1));
  r.bytes.fill(0);
  // Area 19 is 2 * 8 + 3, hence bit 3 (0x08) of the third byte of the set. Area 18 is the bit
  // below it and must stay clear.
  r.bytes[157 + 2] = 0x08;
  EXPECT_TRUE(r.FileAreaAccess(19));
  EXPECT_FALSE(r.FileAreaAccess(18));
  r.SetFileAreaAccess(3296, true);  // outside the set: ignored
  EXPECT_EQ(r.bytes[569], 0);
}

TEST(SecurityLevelRecord, NameAndLimits) {
  SecurityLevelRecord r;
  r.bytes = Pattern<SecurityLevelRecord::kSize>();
  const SecurityLevelRecord before = r;
  r.SetName("FILEREQ");
  r.SetRatioHandling(2);
  r.SetDownloadRatio(5);
  r.SetDailyDownloads(10);
  r.SetDailyKilobytes(2048);
  EXPECT_EQ(r.Name(), "FILEREQ");
  EXPECT_EQ(r.RatioHandlingValue(), static_cast<std::uint8_t>(RatioHandling::kRefuse));
  EXPECT_EQ(r.DownloadRatio(), 5);
  EXPECT_EQ(r.DailyDownloads(), 10);
  EXPECT_EQ(r.DailyKilobytes(), 2048);
  // The name takes its length byte and seven characters, the two ratio fields one byte each, and
  // the two daily limits share the four bytes from 588.
  EXPECT_EQ(ChangedOutside(before.bytes, r.bytes, {{0, 8}, {569, 1}, {572, 1}, {588, 4}}), 0);
  // A length of 200 would reach into the conference bits, which start at byte 31, right after the
  // 30 name characters.
  r.bytes[0] = 200;
  EXPECT_EQ(r.Name().size(), 30u);
  r.SetName(std::string(40, 'X'));
  EXPECT_EQ(r.Name(), std::string(30, 'X'));
}

}  // namespace
}  // namespace bf::host

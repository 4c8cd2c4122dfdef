// The user record's fields, the two name orders and the four keys.
#include "host/user_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/key_encoding.h"

namespace bf::host {
namespace {

// Since 13 is odd, i * 13 + 5 taken modulo 256 runs through all 256 byte values before it repeats,
// so neighbouring bytes differ and a write that strays outside a field will usually show up.
UserRecord Patterned() {
  UserRecord u;
  for (std::size_t i = 0; i < u.bytes.size(); ++i) u.bytes[i] = static_cast<std::uint8_t>(i * 13 + 5);
  return u;
}

std::size_t BytesChanged(const UserRecord& a, const UserRecord& b) {
  std::size_t changed = 0;
  for (std::size_t i = 0; i < a.bytes.size(); ++i) changed += a.bytes[i] != b.bytes[i];
  return changed;
}

TEST(UserRecord, NumbersAtTheirOffsetsLittleEndian) {
  UserRecord u;
  // 0x15180 - 1 is 86399, or 0x1517F, so the four bytes after the 16-bit date are 7F 51 01 00.
  u.SetLastCall({0x1234, 0x00015180 - 1});
  u.SetExpiryDate(0xA1A2);
  u.SetMemoDate(0xB1B2);
  u.SetFirstCallDate(0xC1C2);
  u.SetBirthDate(0xD1D2);
  u.SetUploads(0x0102);
  u.SetDownloads(0x0304);
  u.SetCalls(0x0506);
  // A negative count must survive the round trip: -2 is stored in two's complement as FE FF FF FF
  // and read back with its sign.
  u.SetDownloadsToday(-2);
  u.SetKilobytesToday(0x11223344);
  u.SetKilobytesUploaded(0x55667788);
  u.SetKilobytesDownloaded(0x7FFFFFFF);
  u.SetAttachedFilesSetting(1);

  const std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> expected = {
      {414, {0x34, 0x12, 0x7F, 0x51, 0x01, 0x00}},
      {804, {0xA2, 0xA1}},
      {806, {0xB2, 0xB1}},
      {808, {0xC2, 0xC1}},
      {810, {0xD2, 0xD1}},
      {818, {0x02, 0x01}},
      {820, {0x04, 0x03}},
      {822, {0x06, 0x05}},
      {826, {0xFE, 0xFF, 0xFF, 0xFF}},
      {830, {0x44, 0x33, 0x22, 0x11}},
      {834, {0x88, 0x77, 0x66, 0x55}},
      {838, {0xFF, 0xFF, 0xFF, 0x7F}},
      {868, {0x01, 0x00}},
  };
  // Counts the expected bytes that differ from a fresh record's zeros. The high bytes 00 of the
  // last call and of the attached files setting are no change, which leaves 36 of the 38 listed
  // bytes.
  std::size_t nonZero = 0;
  for (const auto& [at, bytes] : expected) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      EXPECT_EQ(u.bytes[at + i], bytes[i]) << "offset " << at + i;
      nonZero += bytes[i] != 0;
    }
  }
  EXPECT_EQ(BytesChanged(u, UserRecord{}), nonZero) << "only the fields' bytes are set";

  EXPECT_EQ(u.LastCall(), (DateTime{0x1234, 86399}));
  EXPECT_EQ(u.ExpiryDate(), 0xA1A2);
  EXPECT_EQ(u.Uploads(), 0x0102);
  EXPECT_EQ(u.Downloads(), 0x0304);
  EXPECT_EQ(u.Calls(), 0x0506);
  EXPECT_EQ(u.DownloadsToday(), -2);
  EXPECT_EQ(u.KilobytesToday(), 0x11223344);
  EXPECT_EQ(u.KilobytesDownloaded(), 0x7FFFFFFF);
  EXPECT_EQ(u.AttachedFilesSetting(), 1);
}

// Each string field: where it lies, what it holds at most, and that a
// length byte above its capacity (a damaged record) never reads into the
// next field.
TEST(UserRecord, StringFieldsKeepToTheirCapacity) {
  // `at` is the offset of the length byte and the text starts one byte later, so a field covers at
  // to at + capacity. The fields adjoin: the name ends at 4 + 25 = 29 and the next field begins at
  // 30.
  struct Field {
    std::size_t at, capacity;
    std::string (UserRecord::*get)() const;
    void (UserRecord::*set)(std::string_view);
  };
  const std::vector<Field> fields = {
      {4, 25, &UserRecord::Name, &UserRecord::SetName},
      {30, 45, &UserRecord::From, &UserRecord::SetFrom},
      {76, 31, &UserRecord::Phone, &UserRecord::SetPhone},
      {108, 15, &UserRecord::Computer, &UserRecord::SetComputer},
      {124, 185, &UserRecord::SecurityProfile, &UserRecord::SetSecurityProfile},
      {310, 103, &UserRecord::SecondName, &UserRecord::SetSecondName},
  };
  for (const Field& f : fields) {
    SCOPED_TRACE("offset " + std::to_string(f.at));
    // A fresh record for each field, so that what one field's setter wrote cannot hide a stray
    // write by the next.
    UserRecord u = Patterned();
    const UserRecord before = u;
    (u.*f.set)(std::string(300, 'Q'));
    EXPECT_EQ(u.bytes[f.at], f.capacity);
    EXPECT_EQ((u.*f.get)(), std::string(f.capacity, 'Q'));
    for (std::size_t i = 0; i < u.bytes.size(); ++i) {
      if (i < f.at || i > f.at + f.capacity) {
        EXPECT_EQ(u.bytes[i], before.bytes[i]) << "byte " << i;
      }
    }

    u.bytes[f.at] = 255;  // as a damaged file may hold it
    EXPECT_EQ((u.*f.get)().size(), f.capacity);

    (u.*f.set)("ab");
    EXPECT_EQ((u.*f.get)(), "ab");
    // The text "ab" takes at + 1 and at + 2, so at + 3 still holds the earlier fill. Only the
    // length byte tells where the text ends, and two records with equal strings may differ in
    // their bytes.
    EXPECT_EQ(u.bytes[f.at + 3], 'Q') << "bytes after the text are left";
  }
}

TEST(UserRecord, ConferenceFlagWordsForConferences0To999) {
  UserRecord u = Patterned();
  const UserRecord before = u;
  // Replaces the patterned word first, so that the new mail bit, 0x0200, gives exactly 0x0201. The
  // low byte comes first, which puts that bit in the second byte as 0x02.
  u.SetConferenceFlags(0, 0x0001);
  u.SetNewMail(0, true);
  EXPECT_EQ(u.ConferenceFlags(0), 0x0201);
  EXPECT_EQ(u.bytes[870], 0x01);
  EXPECT_EQ(u.bytes[871], 0x02);

  u.SetNewMail(999, true);  // the last flag word: 870 + 4 * 999 = 4866
  EXPECT_TRUE(u.NewMail(999));
  EXPECT_EQ(u.bytes[4867] & 0x02, 0x02);
  u.SetNewMail(999, false);
  EXPECT_FALSE(u.NewMail(999));
  EXPECT_EQ(u.bytes[4866], before.bytes[4866]) << "the other bits of the word stay";

  u.SetNewMail(0, false);
  EXPECT_EQ(u.ConferenceFlags(0), 0x0001);

  const UserRecord set = u;
  // Conference 1000 would lie at 870 + 4 * 1000 = 4870, just past the last flag word. Outside 0 to
  // 999 the setter does nothing and the getters answer false and 0.
  for (const int outside : {-1, 1000, 5000}) {
    u.SetNewMail(outside, true);
    EXPECT_FALSE(u.NewMail(outside));
    EXPECT_EQ(u.ConferenceFlags(outside), 0);
  }
  EXPECT_EQ(BytesChanged(u, set), 0u);
}

TEST(UserNames, NameLastFirstAndLookupOrder) {
  // One order moves the last word to the front, the other moves the first word to the back. They
  // agree for two words but part at three, and a single word or an empty name has nothing to move.
  struct Case {
    std::string name, lastFirst, lookup;
  };
  const std::vector<Case> cases = {
      {"JOHN SMITH", "SMITH JOHN", "SMITH JOHN"},
      {"JOHN VAN DYKE", "DYKE JOHN VAN", "VAN DYKE JOHN"},
      {"john smith", "smith john", "SMITH JOHN"},  // only the lookup folds case
      {"SYSOP", "SYSOP", "SYSOP"},
      {"", "", ""},
      {"MARY ANN LEE JONES", "JONES MARY ANN LEE", "ANN LEE JONES MARY"},
      // Key order cuts to 25 first: the blank after the 25th character does
      // not count.
      {"ANNA MARIA DE LA CRUZ GONZALES", "GON ANNA MARIA DE LA CRUZ", "MARIA DE LA CRUZ GONZALES ANNA"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNOPQRSTUVWXY", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NameLastFirst(c.name), c.lastFirst);
    EXPECT_EQ(LookupOrder(c.name), c.lookup);
  }
}

TEST(UserKeys, TheFourKeysOfARecord) {
  UserRecord u;
  u.SetName("JOHN SMITH");
  u.SetSecurityProfile("NEW USER");
  u.SetExpiryDate(0x2F41);
  const KeyString smithJohn = PackName("SMITH JOHN");

  EXPECT_EQ(UserKey(u, 1), smithJohn);
  EXPECT_EQ(UserKey(u, 2), PackText("NEW USER", 8) + smithJohn);
  // The key holds the date high byte first, unlike the record's own little-endian field, so that
  // comparing keys byte by byte follows the order of the dates.
  EXPECT_EQ(UserKey(u, 3), std::string("\x2F\x41", 2));
  EXPECT_EQ(UserKey(u, 4), "") << "no second name, no key 4";
  u.SetSecondName("Johnny");
  EXPECT_EQ(UserKey(u, 4), PackText("JOHNNY", 19));
  // Runs after the second name is set, since key 4 would otherwise be empty and miss its length.
  // Keys count from 1, the table of lengths from 0.
  for (int k = 1; k <= kUserKeyCount; ++k) {
    EXPECT_EQ(UserKey(u, k).size(), static_cast<std::size_t>(kUserKeyLengths[static_cast<std::size_t>(k - 1)]));
  }
  EXPECT_EQ(UserKey(u, 0), "");
  EXPECT_EQ(UserKey(u, 5), "");
}

TEST(UserKeys, LookupKeyMatchesKeyOneForTwoWordsOnly) {
  UserRecord u;
  u.SetName("JOHN SMITH");
  EXPECT_EQ(UserLookupKey("john smith"), UserKey(u, 1));
  u.SetName("JOHN VAN DYKE");
  // Key 1 is built from "DYKE JOHN VAN" but the lookup from "VAN DYKE JOHN", so a search by this
  // name does not produce the stored key.
  EXPECT_NE(UserLookupKey("JOHN VAN DYKE"), UserKey(u, 1));
  EXPECT_EQ(UserLookupKey("JOHN VAN DYKE"), PackName("VAN DYKE JOHN"));
  // The lookup packs up to 30 characters into 19 bytes: the 26th
  // character's top bits reach the last byte, which key 1 never uses.
  const std::string longName = "ABCDEFGHIJKLMNOPQRSTUVWXY" + std::string("Z");
  EXPECT_EQ(UserLookupKey(longName).size(), 19u);
  // The name is a single word, so reordering leaves it as it is and the difference comes from the
  // packing alone.
  EXPECT_NE(UserLookupKey(longName), PackName(longName));
}

}  // namespace
}  // namespace bf::host

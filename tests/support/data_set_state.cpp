/*
 * Turns the raw bytes of a data file and its index file into a state that tests can compare and
 * print. It reads the data header, follows the free chain and takes each slot not on it as a
 * record, then does the same for each key's header, free pages and tree. Damage found on the way
 * is collected as text in the result, and limits on the chains and the tree walk keep looped links
 * from running forever.
 */
#include "support/data_set_state.h"

#include <set>

namespace bf::test {

namespace {

std::int32_t I32(const std::string& b, std::size_t at) {
  // Past the end of the file the value is 0. Chain reports that as damage, since its end is -1,
  // while the tree walk takes 0 as no child.
  if (at + 4 > b.size()) return 0;
  std::uint32_t v = 0;
  // Low byte first: the bytes 10 27 00 00 (hex) give 2710 hex, which is 10000. The cast keeps
  // bytes from 80 hex up from being sign-extended.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
  return static_cast<std::int32_t>(v);
}

std::uint16_t U16(const std::string& b, std::size_t at) {
  if (at + 2 > b.size()) return 0;
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8);
}

// The chain from head through the first 4 bytes of each slot (slot n at
// n * unit + offset), at most `bound` steps.
std::vector<std::int32_t> Chain(const std::string& file, std::int32_t head, std::int64_t unit, std::int64_t offset,
                                std::int32_t bound, std::string& damage) {
  std::vector<std::int32_t> chain;
  for (std::int32_t n = head; n != -1; n = I32(file, static_cast<std::size_t>(n * unit + offset))) {
    if (n < 1 || static_cast<std::int32_t>(chain.size()) > bound) {
      damage += "free chain out of bounds; ";
      break;
    }
    chain.push_back(n);
  }
  return chain;
}

// Collects the items of one key's tree in order: the leftmost subtree, then each item followed by
// the subtree behind it.
struct TreeReader {
  const std::string& index;
  std::int64_t groupSize;
  std::int64_t offset;
  int keyLength;
  std::int32_t highWater;
  std::string& damage;
  KeyState& key;
  std::set<std::int32_t> seen;

  void Walk(std::int32_t n, int depth) {
    // A page met twice means a loop or a shared child; it is reported and not entered again.
    if (n < 1 || n > highWater || depth > 8 || !seen.insert(n).second) {
      damage += "tree out of bounds; ";
      return;
    }
    // The pages of all keys lie side by side in groups. With page sizes 1000 and 600 the group is
    // 1600 bytes, and page 2 of the second key starts at 2 * 1600 + 1000 = 4200.
    const auto at = static_cast<std::size_t>(n * groupSize + offset);
    const int count = U16(index, at);
    if (count < 1 || count > 62) {
      damage += "page count out of range; ";
      return;
    }
    const std::int32_t leftmost = I32(index, at + 2);
    if (leftmost != 0) Walk(leftmost, depth + 1);
    for (int i = 0; i < count; ++i) {
      // A page starts with a 2-byte count and the 4-byte leftmost child, hence 6. An item has two
      // 4-byte numbers, a length byte and the key text, hence keyLength + 9.
      const std::size_t item = at + 6 + static_cast<std::size_t>(i) * static_cast<std::size_t>(keyLength + 9);
      const std::size_t length = std::min<std::size_t>(static_cast<std::uint8_t>(index[item + 8]), 30);
      key.items.emplace_back(index.substr(item + 9, length), I32(index, item));
      const std::int32_t child = I32(index, item + 4);
      if (child != 0) Walk(child, depth + 1);
    }
  }
};

}  // namespace

DataSetState ReadDataSetState(const std::string& dataFile, const std::string& indexFile) {
  DataSetState s;
  s.freeHead = I32(dataFile, 0);
  s.freeCount = I32(dataFile, 4);
  s.highWater = I32(dataFile, 8);
  const std::int32_t recordLength = I32(dataFile, 12);
  // NOLINTNEXTLINE(bugprone-signed-char-misuse): K is a signed byte
  const int keyCount = static_cast<std::int8_t>(dataFile.size() > 16 ? dataFile[16] : 0);
  // The record length and key count steer all reading below, so with bad ones only the three
  // numbers already read are returned.
  if (recordLength < 21 || keyCount < 0 || keyCount > 10) {
    s.damage = "bad DataFile header";
    return s;
  }
  s.freeChain = Chain(dataFile, s.freeHead, recordLength, 0, s.freeCount, s.damage);
  const std::set<std::int32_t> free(s.freeChain.begin(), s.freeChain.end());
  for (std::int32_t n = 1; n <= s.highWater; ++n) {
    if (free.count(n) == 0) {
      // Record n starts at n * recordLength; the header takes the place of record 0.
      s.records[n] = dataFile.substr(static_cast<std::size_t>(n) * static_cast<std::size_t>(recordLength),
                                     static_cast<std::size_t>(recordLength));
    }
  }
  std::int64_t groupSize = 0;
  std::vector<std::int64_t> offsets;
  for (int k = 0; k < keyCount; ++k) {
    offsets.push_back(groupSize);
    // Each key's header holds its page size at +12 and fills one page of the first group. The
    // running sum is therefore the next key's offset, and at the end the size of a whole group.
    groupSize += I32(indexFile, static_cast<std::size_t>(groupSize + 12));
  }
  for (int k = 0; k < keyCount; ++k) {
    const auto at = static_cast<std::size_t>(offsets[static_cast<std::size_t>(k)]);
    KeyState key;
    key.freeHead = I32(indexFile, at);
    key.freeCount = I32(indexFile, at + 4);
    key.highWater = I32(indexFile, at + 8);
    key.root = I32(indexFile, at + 16);
    key.entryCount = I32(indexFile, at + 22);
    // Solves page size = 6 + 62 * (keyLength + 9) for the key length: 1184 gives 1178 / 62 = 19,
    // less 9 is 10.
    const int keyLength = (I32(indexFile, at + 12) - 6) / 62 - 9;
    key.freeChain = Chain(indexFile, key.freeHead, groupSize, static_cast<std::int64_t>(at), key.freeCount, s.damage);
    if (key.root != 0) {
      // The reader fills key and the damage text through references, so it must finish before key
      // is moved into the result.
      TreeReader{indexFile, groupSize, static_cast<std::int64_t>(at), keyLength, key.highWater, s.damage, key, {}}.Walk(
          key.root, 1);
    }
    s.keys.push_back(std::move(key));
  }
  return s;
}

std::ostream& operator<<(std::ostream& out, const DataSetState& s) {
  out << "records " << s.records.size() << " (high-water " << s.highWater << ", free " << s.freeCount << ")";
  for (std::size_t k = 0; k < s.keys.size(); ++k) {
    const KeyState& key = s.keys[k];
    // Keys are counted from 1 in the printed text but from 0 in the vector.
    out << "; key " << k + 1 << ": " << key.items.size() << " items (count " << key.entryCount << "), root " << key.root
        << ", pages " << key.highWater << ", free [";
    for (std::int32_t n : key.freeChain) out << ' ' << n;
    out << " ]";
  }
  if (!s.damage.empty()) out << "; damage: " << s.damage;
  return out;
}

}  // namespace bf::test

/*
 * Defines the two formats that worker and checker must agree on: the bytes and keys of a stress
 * record, and the text of a log line. Each has a writer and a reader that undo each other, and the
 * record reader proves its result by writing the facts again and comparing all bytes. A change to
 * either layout therefore has to be made on both sides.
 */
#include "support/node_workload.h"

#include <charconv>

namespace bf::test {
namespace {

constexpr std::size_t kNodeAt = 10, kSequenceAt = 11, kBucketAt = 13, kTaggedAt = 14, kFillerAt = 15;

// Hashes the id, then adds 37 for each position, keeping the low byte. Neighbouring bytes thus
// differ, so filler that was shifted shows as well as filler belonging to another id.
std::uint8_t FillerByte(std::string_view id, std::size_t at) {
  std::uint32_t h = 2166136261u;
  for (const char c : id) h = (h ^ static_cast<std::uint8_t>(c)) * 16777619u;
  return static_cast<std::uint8_t>((h >> 8) + at * 37);
}

// Needs at least kStressIdLength bytes; the callers' spans are read without a check here.
std::string IdField(std::span<const std::uint8_t> bytes) {
  std::string id(bytes.begin(), bytes.begin() + kStressIdLength);
  while (!id.empty() && id.back() == ' ') id.pop_back();
  return id;
}

std::optional<int> Number(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string NodeName(int node) { return "NODE " + std::to_string(node); }

// Pads the sequence to six digits: node 3, sequence 17 gives "N3-000017", nine characters, so the
// record's id field ends in one blank. Longer sequences are not cut.
std::string OperationToken(int node, int sequence) {
  std::string number = std::to_string(sequence);
  if (number.size() < 6) number.insert(0, 6 - number.size(), '0');
  return "N" + std::to_string(node) + "-" + number;
}

std::vector<std::uint8_t> StressRecordBytes(const StressRecordFacts& facts) {
  std::vector<std::uint8_t> bytes(kStressRecordLength, 0);
  for (int i = 0; i < kStressIdLength; ++i)
    bytes[i] = i < static_cast<int>(facts.id.size()) ? static_cast<std::uint8_t>(facts.id[i]) : ' ';
  bytes[kNodeAt] = static_cast<std::uint8_t>(facts.node);
  // Low byte first: sequence 300 is stored as 0x2C, 0x01. Only the low 16 bits are kept.
  bytes[kSequenceAt] = static_cast<std::uint8_t>(facts.sequence & 0xFF);
  bytes[kSequenceAt + 1] = static_cast<std::uint8_t>((facts.sequence >> 8) & 0xFF);
  bytes[kBucketAt] = static_cast<std::uint8_t>(facts.bucket);
  bytes[kTaggedAt] = facts.tagged ? 1 : 0;
  for (std::size_t at = kFillerAt; at < bytes.size(); ++at) bytes[at] = FillerByte(facts.id, at);
  return bytes;
}

std::optional<StressRecordFacts> ReadStressRecord(std::span<const std::uint8_t> bytes) {
  // Must come first, as everything after it reads at fixed offsets.
  if (bytes.size() != static_cast<std::size_t>(kStressRecordLength)) return std::nullopt;
  StressRecordFacts facts;
  facts.id = IdField(bytes);
  facts.node = bytes[kNodeAt];
  facts.sequence = bytes[kSequenceAt] | (bytes[kSequenceAt + 1] << 8);
  facts.bucket = bytes[kBucketAt];
  // A bucket out of range would survive the comparison below, because it is written back just as
  // it was read; only this test catches it.
  if (bytes[kTaggedAt] > 1 || facts.bucket >= kBuckets) return std::nullopt;
  facts.tagged = bytes[kTaggedAt] == 1;
  if (StressRecordBytes(facts) != std::vector<std::uint8_t>(bytes.begin(), bytes.end())) return std::nullopt;
  return facts;
}

// Key 1 keeps its trailing blanks to fill the full key length. Bucket 3 gives "B3", one digit,
// which holds while kBuckets is at most 10. A tagged N3-000017 gives "TAGGED N3-000017", 16
// characters, and 14 dots to reach 30.
std::vector<host::KeyString> StressRecordKeys(std::span<const std::uint8_t> bytes) {
  const std::string id(bytes.begin(), bytes.begin() + kStressIdLength);
  const std::string bucket = "B" + std::string(1, static_cast<char>('0' + bytes[kBucketAt]));
  std::string tag;
  if (bytes[kTaggedAt] == 1) {
    tag = "TAGGED " + IdField(bytes);
    tag.resize(kStressTagKeyLength, '.');
  }
  return {id, bucket, tag};
}

// Nothing is escaped, so a field must not contain a tab or a line end.
std::string FormatLogLine(const LogLine& line) {
  std::string text = line.state + "\t" + std::to_string(line.sequence) + "\t" + line.operation;
  for (const std::string& f : line.fields) text += "\t" + f;
  return text + "\n";
}

std::optional<LogLine> ParseLogLine(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = text.find('\t', start);
    // Empty fields are kept: a line ending in a tab has an empty last field, so field counts stay
    // exact.
    parts.emplace_back(text.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  if (parts.size() < 3) return std::nullopt;
  if (parts[0] != "begin" && parts[0] != "done" && parts[0] != "failed") return std::nullopt;
  const std::optional<int> sequence = Number(parts[1]);
  if (!sequence) return std::nullopt;
  return LogLine{parts[0], *sequence, parts[2], std::vector<std::string>(parts.begin() + 3, parts.end())};
}

std::vector<LogLine> ParseLog(std::string_view text) {
  std::vector<LogLine> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) break;  // a line not written whole
    // Complete lines that do not parse are skipped without a report.
    if (std::optional<LogLine> line = ParseLogLine(text.substr(start, end - start))) lines.push_back(*line);
    start = end + 1;
  }
  return lines;
}

}  // namespace bf::test

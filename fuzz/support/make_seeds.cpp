// fuzz_seeds DIR: writes the seed inputs of every fuzz target into
// DIR/TARGET/, taken from the sample board as the board kit creates it:
// its data sets, message bases, flat files and messages, and journals left
// by a key change whose writes failed part-way.
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "boardkit/board_description.h"
#include "boardkit/board_dump.h"
#include "boardkit/board_reader.h"
#include "boardkit/message_base_writer.h"
#include "boardkit/sample_board.h"
#include "boardkit/user_database_writer.h"
#include "host/message_header.h"
#include "isam/engine_api.h"
#include "support/fuzz_world.h"
#include "support/journal_data_set.h"
#include "support/sample_board_world.h"

namespace {

using namespace bf;
namespace fs = std::filesystem;

// Data sets above this size are left out of the committed seeds.
constexpr std::uintmax_t kSeedSizeLimit = 64 * 1024;

// Puts each seed at root/target/name and counts the writes. Names must differ within a target,
// because a second write of the same name replaces the first.
class SeedWriter {
 public:
  explicit SeedWriter(fs::path root) : root_(std::move(root)) {}

  void Write(const std::string& target, const std::string& name, ConstBytes bytes) {
    const fs::path directory = root_ / target;
    fs::create_directories(directory);
    // Binary mode keeps 0A and 1A bytes as they are on platforms that translate text files;
    // truncation lets a new run replace older, longer seeds.
    std::ofstream out(directory / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ++written_;
  }
  // For targets that cut their input with InputParts: the parts must come in the order the target
  // takes them, the one it reads with Rest last.
  void Write(const std::string& target, const std::string& name, const std::vector<ConstBytes>& parts) {
    Write(target, name, fuzz::JoinParts(parts));
  }
  int written() const { return written_; }

 private:
  fs::path root_;
  int written_ = 0;
};

std::string Lower(std::string text) {
  // tolower is undefined for negative values, which a plain char above 7F may have, hence the cast
  // to unsigned char first.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Every data set of the board (a .DAT beside a .IX) and every message base.
void DataSetSeeds(const fuzz::FuzzWorld& world, SeedWriter& seeds) {
  const fs::path root = world.platform.drive.dir.path();
  for (const auto& entry : fs::recursive_directory_iterator(root / "WC")) {
    if (entry.path().extension() != ".DAT") continue;
    fs::path index = entry.path();
    index.replace_extension(".IX");
    // A .DAT without an .IX is no data set and is passed over. The limit applies to both files
    // together, so a pair of exactly 65536 bytes is still taken.
    if (!fs::exists(index) || fs::file_size(entry.path()) + fs::file_size(index) > kSeedSizeLimit) continue;
    // ReadFile wants a path relative to the drive's root with "/" between names, which
    // generic_string gives on any platform.
    const std::string relative = fs::relative(entry.path(), root).generic_string();
    const std::string indexRelative = fs::relative(index, root).generic_string();
    const auto data = world.ReadFile(relative);
    const auto indexBytes = world.ReadFile(indexRelative);
    const std::string stem = Lower(entry.path().stem().string());
    // The index_pages target takes the DataFile, the IndexFile and then a search key, in this
    // order.
    seeds.Write("index_pages", stem, {data, indexBytes, fuzz::AsBytes("FILE REQUEST")});
    // The long_record target supplies its own IndexFile, so a message base gives it only the
    // DataFile and a payload to store.
    if (entry.path().stem().string().starts_with("MSG")) {
      seeds.Write("long_record", stem, {data, fuzz::AsBytes("A reply of a few words.\r---\r\x1A")});
    }
  }
}

// Journal records as the engine appends them (little-endian words and longs).
class JournalText {
 public:
  // A journal with no records is a single zero byte, the same content the other targets write as
  // their empty journal.
  JournalText() : bytes_{0} {}
  JournalText& Word(std::uint16_t v) { return Raw({static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}); }
  // Goes through unsigned so that the shift is well defined for negative values: -2 is appended as
  // FE FF FF FF, low word first.
  JournalText& Long(std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    return Word(static_cast<std::uint16_t>(u)).Word(static_cast<std::uint16_t>(u >> 16));
  }
  JournalText& Raw(ConstBytes b) {
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    return *this;
  }
  // The list lives until the end of the calling expression, long enough because Raw copies the
  // bytes at once.
  JournalText& Raw(std::initializer_list<std::uint8_t> b) { return Raw(ConstBytes(b.begin(), b.size())); }
  // A header before-image of file k: 26 bytes from `from` at `at`.
  JournalText& Header(std::uint16_t k, ConstBytes from, std::size_t at, std::int32_t link) {
    std::array<std::uint8_t, 26> image{};
    // File 0 supplies 21 bytes and the other 5 stay zero, so a header record has the same length
    // for every file: 2 + 2 + 26 + 4 = 34 bytes.
    std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(at), k == 0 ? 21 : 26, image.begin());
    return Word(1000).Word(k).Raw(image).Long(link);
  }
  // The before-image of page n of key k (key header at offset o, page group size s).
  JournalText& Page(std::uint16_t k, ConstBytes index, std::size_t o, std::size_t s, std::int32_t n) {
    // Page n of every key lies in group n, at the key's own offset o within the group. n must be a
    // page the index holds, since nothing here checks the range.
    const std::size_t at = static_cast<std::size_t>(n) * s + o;
    const std::uint16_t count = LoadU16(index, at);
    // Works the key length back from the page size in the key header: 6 bytes, then 62 entries of
    // key length + 9. A page size of 1060 gives 1054 / 62 = 17, less 9, so 8.
    const std::size_t keyLength = (LoadU32(index, o + 12) - 6) / 62 - 9;
    // Only the entries in use are copied: 3 entries of an 8-byte key make 2 + 3 * 17 = 53 bytes.
    // The first 2 are the upper half of the long at offset 2, which is appended whole at the end
    // of the record.
    Word(count).Word(k).Raw(index.subspan(at + 4, 2 + count * (keyLength + 9)));
    return Long(n).Long(static_cast<std::int32_t>(LoadU32(index, at + 2)));
  }
  JournalText& End() { return Word(2000); }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Builds journals by hand from the pages and headers of the sound data set, so their before-images
// fit the files the journal target restores for each input.
void JournalSeeds(fuzz::FuzzWorld& world, SeedWriter& seeds) {
  const fuzz::DataSetFiles sound = fuzz::MakeJournalDataSet(world);
  fuzz::Require(!sound.data.empty(), "the journal data set can be made");
  // This data set lies under JR, outside the WC tree DataSetSeeds walks, so it is added here.
  // K0000100 is a key it holds, as 100 is even.
  seeds.Write("index_pages", "journal_set", {sound.data, sound.index, fuzz::AsBytes("K0000100")});
  const ConstBytes dat = sound.data;
  const ConstBytes ix = sound.index;
  // Key 1's page size is also the offset of key 2's header; adding key 2's page size gives the
  // size of a whole group.
  const std::size_t p1 = LoadU32(ix, 12);
  const std::size_t groupSize = p1 + LoadU32(ix, p1 + 12);
  const auto root1 = static_cast<std::int32_t>(LoadU32(ix, 16));
  const auto root2 = static_cast<std::int32_t>(LoadU32(ix, p1 + 16));
  // The long at offset 2 of key 1's root page names the page taken as the leaf.
  const auto leaf1 = static_cast<std::int32_t>(LoadU32(ix, static_cast<std::size_t>(root1) * groupSize + 2));
  // The cases vary one thing at a time: the link of a header record (-2 or 7), page images
  // followed by their key's header, a journal without its end word, and one with bytes after it.
  const std::map<std::string, JournalText> journals{
      {"empty", JournalText()},
      {"data_header", JournalText().Header(0, dat, 0, -2).End()},
      {"data_header_link", JournalText().Header(0, dat, 0, 7).End()},
      {"key_pages", JournalText()
                        .Page(1, ix, 0, groupSize, leaf1)
                        .Page(1, ix, 0, groupSize, root1)
                        .Header(1, ix, 0, -2)
                        .Page(2, ix, p1, groupSize, root2)
                        .Header(2, ix, p1, -2)
                        .Header(0, dat, 0, -2)
                        .End()},
      {"cut_short", JournalText().Page(1, ix, 0, groupSize, root1).Header(1, ix, 0, -2)},
      {"shared_slots", JournalText().End().Raw({0, 0, 0})},
  };
  for (const auto& [name, journal] : journals) seeds.Write("journal", name, journal.bytes());
}

void FlatFileSeeds(fuzz::SampleBoardWorld& board, SeedWriter& seeds) {
  const std::vector<std::pair<std::string, std::string>> files{
      {"MAKEWILD.DAT", board.host.homePath},      {"SECLEVEL.DAT", board.host.homePath},
      {"CONFDESC.DAT", board.host.homePath},      {"FILEAREA.DAT", board.host.homePath},
      {"NODEINFO.DAT", board.host.nodeDirectory}, {"TOMCAT.CFG", board.host.homePath},
      {"BRAMBIX.XRF", board.host.homePath}};
  for (std::size_t i = 0; i < files.size(); ++i) {
    // The first byte is the file's place in the list above, from 0 for MAKEWILD.DAT to 6 for
    // BRAMBIX.XRF, so reordering the list changes what every seed says it is.
    std::vector<std::uint8_t> input{static_cast<std::uint8_t>(i)};
    const auto bytes = board.world.ReadFile(fuzz::SampleBoardWorld::HostPath(files[i].second) + files[i].first);
    input.insert(input.end(), bytes.begin(), bytes.end());
    seeds.Write("flat_files", Lower(files[i].first), input);
  }
}

void MessageSeeds(fuzz::SampleBoardWorld& board, const boardkit::BoardDescription& sample, SeedWriter& seeds) {
  const auto xrf = board.world.ReadFile(fuzz::SampleBoardWorld::HostPath(board.host.homePath) + "BRAMBIX.XRF");
  int i = 0;
  for (const auto& [conference, base] : sample.messageBases) {
    for (const boardkit::MessageDescription& message : base.messages) {
      const auto stored = host::ComposeMessage(boardkit::MakeMessageHeader(message), message.text);
      // The count runs on across conferences, which keeps the names distinct. The stored message
      // comes first and the alias file last, as the subject_text target reads them.
      seeds.Write("subject_text", "message_" + std::to_string(++i), {stored, xrf});
    }
  }
}

void TemplateSeeds(fuzz::SampleBoardWorld& board, const boardkit::BoardDescription& sample, SeedWriter& seeds) {
  // Needs a sample board with at least one user.
  const host::UserRecord user = boardkit::MakeUserRecord(sample.users.front());
  const auto& config = board.host.makeWildConfig.bytes;
  const auto node = board.world.ReadFile(fuzz::SampleBoardWorld::HostPath(board.host.nodeDirectory) + "NODEINFO.DAT");
  // Two templates: a short letter, and one that packs in many fields along with doubled signs, an
  // unknown name, two fields without a gap and a closing 1Ah.
  const std::vector<std::string> templates{
      "Dear @FIRST@,\r\nyou asked for @FILE@ (@DESC@) on @BBS@.\r\n-- @SYSOP@, @VER@\r\n",
      "@USER@ @PHONE@ @FROM@ @CPU@ @CALLS@ @MEMO@ @SEC@ @SINCE@ @LASTON@\r\n"
      "@UPK@ @UPS@ @DOWNK@ @DOWNS@ @MAXDL@ @MAXDK@ @EXDATE@ @BDATE@\r\n"
      "@TMSG@ @TUSER@ @TFILE@ @TCALLS@ @@USER@@ @unknown@ @SEC@@USER@\r\n\x1A",
  };
  int i = 0;
  for (const std::string& text : templates) {
    seeds.Write("template", "template_" + std::to_string(++i),
                {user.bytes, config, node, fuzz::AsBytes("NEWFILES.ZIP"), fuzz::AsBytes("This week's new uploads"),
                 fuzz::AsBytes(text)});
  }
}

void JsonSeeds(fuzz::SampleBoardWorld& board, SeedWriter& seeds) {
  boardkit::BoardFiles files;
  std::string error;
  fuzz::Require(boardkit::ReadBoardFiles(board.world.engine, board.host.homePath, files, error), "the board reads");
  const std::map<std::string, boardkit::BoardDump> dumps{
      {"dump_users", boardkit::DumpUsers(board.world.engine, files)},
      {"dump_files", boardkit::DumpFiles(board.world.engine, files)},
      {"dump_conferences", boardkit::DumpConferences(board.world.engine, files)},
      {"dump_messages_1", boardkit::DumpMessages(board.world.engine, files, 1)}};
  for (const auto& [name, dump] : dumps) {
    // A dump that fails just gives no seed, whereas a board that cannot be read at all ends the
    // run above.
    if (dump.ok) seeds.Write("board_json", name, fuzz::AsBytes(dump.json));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
    return 2;
  }
  SeedWriter seeds(argv[1]);
  fuzz::FuzzWorld& world = fuzz::World();
  // Comes before the sample board is set up, because MakeJournalDataSet needs a stopped engine.
  JournalSeeds(world, seeds);
  // Must outlive the calls below, which read the board's files and use its paths and engine.
  fuzz::SampleBoardWorld board(world);
  const boardkit::BoardDescription sample = boardkit::SampleBoard();
  DataSetSeeds(world, seeds);
  FlatFileSeeds(board, seeds);
  MessageSeeds(board, sample, seeds);
  TemplateSeeds(board, sample, seeds);
  JsonSeeds(board, seeds);
  std::printf("%d seed files written to %s\n", seeds.written(), argv[1]);
  return 0;
}

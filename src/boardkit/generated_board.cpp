/*
 * Builds a board in memory by taking names, flags, dates and lengths from remainders of each
 * item's index, so that a variant turns up at a fixed, countable spacing. GeneratedBoard fills in
 * the configuration, profiles and areas, then the users, files and messages. Messages do not look
 * people or files up in those lists: they call UserName and FileName again with an index below the
 * list's size, so both sides must keep using the same functions.
 */
#include "boardkit/generated_board.h"

#include <array>
#include <string>

#include "host/date_time.h"
#include "host/file_record.h"
#include "host/message_header.h"
#include "host/security_level.h"

namespace bf::boardkit {
namespace {

constexpr std::array<std::string_view, 12> kFirstNames = {"ADA", "BEN",  "CLARA", "DEV",  "EMIL", "FAY",
                                                          "GUS", "HANA", "IVO",   "JUNE", "KAI",  "LENA"};
constexpr std::array<std::string_view, 10> kLastNames = {"ASHBY", "BROOK", "CARVER", "DALE",   "ELLIS",
                                                         "FROST", "GROVE", "HEATH",  "IRVING", "JUDD"};
constexpr std::array<std::string_view, 4> kExtensions = {"ZIP", "ARJ", "TXT", "LZH"};

// Pads on the left with zeros and never cuts: 7 at width 4 gives 0007, while 12345 stays 12345.
std::string Numbered(std::string_view prefix, std::size_t n, int width) {
  std::string digits = std::to_string(n);
  if (digits.size() < static_cast<std::size_t>(width))
    digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
  return std::string(prefix) + digits;
}

// User i's name: two words, every seventh one three ("VAN" in the middle),
// and a number that keeps it unique.
std::string UserName(std::size_t i) {
  std::string name = std::string(kFirstNames[i % kFirstNames.size()]) + " ";
  // User 3 becomes "DEV VAN ASHBY003"; user 15 has the same first name but the next last name,
  // "DEV BROOK015".
  if (i % 7 == 3) name += "VAN ";
  return name + std::string(kLastNames[(i / kFirstNames.size()) % kLastNames.size()]) + Numbered("", i, 3);
}

// File 5 is FILE0005.ARJ. The area is also taken from i % 4, so an area's files share one
// extension: area 1 gets the ZIP files.
std::string FileName(std::size_t i) { return Numbered("FILE", i, 4) + "." + std::string(kExtensions[i % 4]); }

// A text of about n bytes in lines of the host's layout.
std::string TextOf(std::size_t n, std::size_t seed) {
  std::vector<std::string> lines;
  // Starts at 1 and counts one byte more than the text for each line. The loop ends with the line
  // that reaches n: for n = 60 and seed 0 the first line has 65 characters, size becomes 67 and
  // one line is enough.
  std::size_t size = 1;
  for (std::size_t line = 0; size < n; ++line) {
    std::string text = "Line " + std::to_string(line) + " of message " + std::to_string(seed) +
                       ": the quick brown fox jumps over the lazy dog.";
    size += text.size() + 1;
    lines.push_back(std::move(text));
  }
  return MessageTextOfLines(lines);
}

MessageDescription GeneratedMessage(std::size_t i, std::size_t users, std::size_t files) {
  MessageDescription m;
  m.number = static_cast<std::uint16_t>(i + 1);
  m.from = users == 0 ? "SYSOP" : UserName(i % users);
  // The day stays within 1..28, so that it exists in every month.
  m.posted = host::CurrentHostDateTime({2024, 1 + static_cast<int>(i % 12), 1 + static_cast<int>(i % 28),
                                        static_cast<int>(i % 24), static_cast<int>(i % 60), 0, 0});
  m.flags = host::kMessagePosted;
  if (i % 5 == 0) {
    m.to = "FILE REQUEST";
    // With no files the remainder would divide by zero, so a fixed name stands in; the user names
    // are guarded in the same way.
    m.subject = files == 0 ? "NOSUCH.ZIP" : FileName(i % files);
    m.flags |= host::kMessagePrivate;
  } else {
    m.to = i % 3 == 0 ? "ALL" : (users == 0 ? "SYSOP" : UserName((i * 7 + 1) % users));
    m.subject = "Topic " + std::to_string(i % 97);
  }
  if (i % 4 == 1) {
    m.flags |= host::kMessageReceived;
    m.received = m.posted;
  }
  if (i % 50 == 7) m.flags |= host::kMessageProtected;
  // Never meets the protected flag: those indices end in 7, these in 1.
  if (i % 90 == 11) m.flags |= host::kMessageInactive;
  // Mostly short; now and then one that spans many records, and one longer
  // than the 12,001 bytes a request reader's buffer holds.
  std::size_t length = 60 + (i * 37) % 900;
  // Indices 42, 142 and so on; the 20000-byte case falls on 250, 750 and so on, so neither
  // replaces the other.
  if (i % 100 == 42) length = 4000;
  if (i % 500 == 250) length = 20000;
  m.text = TextOf(length, i);
  return m;
}

}  // namespace

BoardDescription GeneratedBoard(const GeneratedBoardSize& size) {
  BoardDescription board;
  board.homeDirectory = "WC";
  HostConfigDescription& config = board.flat.config;
  config.sysopFirstName = "Sysop";
  config.sysopLastName = "Generated";
  config.boardName = "Generated Board";
  config.filesDirectory = "WC\\FILES";
  config.usersDirectory = "WC\\USERS";
  config.nodeDirectory = "WC";
  config.attachDirectory = "WC\\ATTACH";
  board.flat.conferences = {{"WC\\MSGS", 0, {}}};
  board.flat.profiles = {
      {"USER", {0}, {1, 2, 3, 4}, static_cast<std::uint8_t>(host::RatioHandling::kAllowAndWarn), 20, 50, 10000},
      {"FILEREQ", {0}, {1, 2, 3, 4}, 0, 0, 0, 0},
  };
  board.flat.totals.totalUsers = static_cast<std::int32_t>(size.users);
  board.flat.totals.totalFiles = static_cast<std::int32_t>(size.files);
  board.flat.totals.totalMessages = static_cast<std::int32_t>(size.messages);
  for (int area = 1; area <= 4; ++area) {
    // These four areas, the area lists of both profiles and the 1 + i % 4 given to files must
    // change together.
    board.fileAreas.push_back({{Numbered("WC\\FILES\\AREA", static_cast<std::size_t>(area), 1), "", "", ""}});
  }

  for (std::size_t i = 0; i < size.users; ++i) {
    UserDescription u;
    u.name = UserName(i);
    u.securityProfile = "USER";
    u.uploads = static_cast<std::uint16_t>(i % 40);
    u.downloads = static_cast<std::uint16_t>(i % 55);
    u.calls = static_cast<std::uint16_t>(i % 300);
    u.expiryDate = static_cast<std::uint16_t>(45000 + i % 400);
    if (i % 3 == 0) u.secondName = Numbered("HANDLE", i, 3);
    u.lastCall = {static_cast<std::uint16_t>(45300 + i % 60), static_cast<std::int32_t>((i * 611) % 86400)};
    board.users.push_back(std::move(u));
  }
  for (std::size_t i = 0; i < size.files; ++i) {
    FileDescription f;
    f.name = FileName(i);
    f.area = static_cast<std::uint16_t>(1 + i % 4);
    f.description = "Generated file number " + std::to_string(i);
    f.downloads = static_cast<std::uint16_t>(i % 77);
    if (i % 11 == 5) f.flags = host::kFileFreeDownload;
    if (i % 13 == 6) {
      // Assigned, not added: file 71 meets both conditions and ends up with the password flag
      // alone.
      f.flags = host::kFilePasswordProtected;
      f.password = "PW" + std::to_string(i);
    }
    f.contents = std::string(100 + i % 400, static_cast<char>('a' + i % 26));
    board.files.push_back(std::move(f));
  }
  MessageBaseDescription& base = board.messageBases[0];
  for (std::size_t i = 0; i < size.messages; ++i) base.messages.push_back(GeneratedMessage(i, size.users, size.files));
  return board;
}

}  // namespace bf::boardkit

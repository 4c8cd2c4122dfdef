/*
 * Builds, in memory, the complete description of a made-up board for the rest of the program to
 * use: configuration, file areas, accounts, file records and message bases. SampleBoard gathers
 * the parts, each made by its own builder from constants, so the clock and the disk are not read
 * here. The request table, kRequests, is the centre: SampleMessages turns each row into a message
 * in that row's conference, and SampleRequests hands out the same rows with the outcome expected
 * of each. Those outcomes follow from the profiles, counters, flags and passwords set in the other
 * builders, so a change to one of them has to be checked against the table.
 */
#include "boardkit/sample_board.h"

#include <algorithm>
#include <cstdio>

#include "host/date_time.h"
#include "host/file_record.h"
#include "host/message_header.h"
#include "host/security_level.h"

namespace bf::boardkit {
namespace {

// RequestMessage addresses its messages to this name. The welcome message in SampleMessages spells
// it out again by hand, so the two change together.
constexpr std::string_view kFileRequest = "FILE REQUEST";

// Conference numbers count from 0 and are positions in flat.conferences, entries of the profiles'
// conference lists and keys of the map SampleMessages returns. Reordering the conferences means
// changing them here too.
constexpr int kMainBoard = 0;
constexpr int kFileRequests = 1;
constexpr int kSysopNet = 2;

// Area numbers count from 1 in the order of the rows in SampleFileAreas, and the profiles repeat
// them as plain digits. No area has the number 0, which the ORPHAN.ZIP record relies on.
constexpr std::uint16_t kGeneralArea = 1;
constexpr std::uint16_t kUtilitiesArea = 2;
constexpr std::uint16_t kCdRomArea = 3;
constexpr std::uint16_t kSysopArea = 4;

// Without an hour and minute the time is midnight; seconds and the last field are always zero.
host::DateTime Stamp(int year, int month, int day, int hour = 0, int minute = 0) {
  return host::CurrentHostDateTime({year, month, day, hour, minute, 0, 0});
}

// Keeps only the date half of the stamp, for the account fields that hold a day without a time.
std::uint16_t Day(int year, int month, int day) { return Stamp(year, month, day).date; }

// Stand-in contents of a sample file: numbered text lines up to size bytes.
std::string SampleContents(std::string_view name, std::size_t size) {
  // Lines are added until size is reached or passed, and the surplus is then cut off, so the last
  // line usually ends early. With BRAMBLE.ZIP a line takes 60 bytes: 12500 bytes need 209 lines,
  // or 12540 bytes, and the last 40 are dropped. A size of 0 gives empty contents.
  std::string contents;
  for (int line = 1; contents.size() < size; ++line) {
    std::array<char, 96> text{};
    // The name is a view and need not end in a zero byte, so its length is passed along with it.
    // Names of up to 46 characters leave room for the whole line in the 96-byte buffer.
    std::snprintf(text.data(), text.size(), "%.*s, a sample file of The Bramble Patch: line %04d\r\n",
                  static_cast<int>(name.size()), name.data(), line);
    contents += text.data();
  }
  contents.resize(size);
  return contents;
}

FlatFilesDescription SampleFlatFiles() {
  FlatFilesDescription flat;
  HostConfigDescription& config = flat.config;
  config.versionText = "4.10";
  config.sysopFirstName = "Mara";
  config.sysopLastName = "Quill";
  config.boardName = "The Bramble Patch";
  config.filesDirectory = "WC\\FILES";
  config.usersDirectory = "WC\\USERS";
  config.nodeDirectory = "WC";
  config.attachDirectory = "WC\\ATTACH";
  config.dateFormat = "mm/dd/yyyy";
  config.timeFormat = "HH:mmte";

  // Main Board keeps every message; File Requests the last 200.
  flat.conferences = {{"WC\\MSGS", 0, {}}, {"WC\\MSGS", 200, {}}, {"WC\\MSGS", 0, {}}};
  flat.totals = {5210, 12, 16, 31, 31};

  const auto ratio = [](host::RatioHandling h) { return static_cast<std::uint8_t>(h); };
  // Behind the ratio handling stands the ratio limit, and the last number is the daily limit in
  // kilobytes. The request table leans on the differences: NEWUSER lists area 1 alone, so its
  // request for a file in area 2 is refused, and FILEREQ lacks area 4, so the sysop's own request
  // for SYSTOOLS.ZIP is refused although the SYSOP profile lists that area.
  flat.profiles = {
      {"SYSOP",
       {kMainBoard, kFileRequests, kSysopNet},
       {1, 2, 3, 4},
       ratio(host::RatioHandling::kNoAction),
       0,
       65535,
       65535},
      {"REGULAR", {kMainBoard, kFileRequests}, {1, 2, 3}, ratio(host::RatioHandling::kAllowAndWarn), 10, 10, 2048},
      {"NEWUSER", {kMainBoard, kFileRequests}, {1}, ratio(host::RatioHandling::kNoAction), 0, 5, 1024},
      {"LEECH", {kMainBoard, kFileRequests}, {1, 2, 3}, ratio(host::RatioHandling::kRefuse), 5, 10, 2048},
      // What bramblefish itself may serve: not the Sysop Net conference,
      // not the sysop's own area.
      {"FILEREQ", {kMainBoard, kFileRequests}, {1, 2, 3}, ratio(host::RatioHandling::kNoAction), 0, 0, 0},
  };
  return flat;
}

std::vector<FileAreaDescription> SampleFileAreas() {
  // A row's position gives the area its number, the first being 1. A directory field may hold
  // several paths separated by semicolons, as the second row does.
  return {
      {{"WC\\FILES\\GENERAL", "", "", ""}},
      {{"WC\\FILES\\UTILS", "WC\\FILES\\UTILS2;WC\\FILES\\OLDUTILS", "", ""}},
      {{"WC\\FILES\\CDROM", "", "", ""}},
      {{"WC\\FILES\\SYSOP", "", "", ""}},
  };
}

// Makes an account with the values most of them share; SampleUsers then overrides single fields to
// set up the case each account stands for.
UserDescription User(std::string name, std::string profile, std::uint16_t uploads, std::uint16_t downloads) {
  UserDescription u;
  u.name = std::move(name);
  u.securityProfile = std::move(profile);
  u.uploads = uploads;
  u.downloads = downloads;
  u.kilobytesUploaded = uploads * 96;
  // The product is worked out as an int, so even 65535 downloads give 5242800 without wrapping
  // before the value is stored.
  u.kilobytesDownloaded = downloads * 80;
  // Later than every message in SampleMessages, the newest of which is posted on 3 March at 20:40.
  u.lastCall = Stamp(2024, 3, 4, 21, 15);
  u.firstCallDate = Day(2021, 6, 1);
  u.expiryDate = Day(2025, 12, 31);
  u.calls = static_cast<std::uint16_t>(uploads + downloads + 12);
  return u;
}

std::vector<UserDescription> SampleUsers() {
  UserDescription mara = User("MARA QUILL", "SYSOP", 120, 40);
  mara.from = "Thornbury, UK";
  mara.secondName = "SYSOP";
  mara.computer = "486DX2-66";

  // Above the ratio neither before nor after this run's downloads.
  UserDescription dave = User("DAVE HOLLIS", "REGULAR", 20, 15);
  dave.from = "Millbrook";
  dave.phone = "555-0142";
  dave.computer = "386SX";

  // 2040 KB today: one more 12 KB file passes the 2048 KB limit.
  UserDescription anna = User("ANNA BERG", "REGULAR", 30, 25);
  anna.from = "Eastfield";
  anna.downloadsToday = 3;
  anna.kilobytesToday = 2040;
  anna.newMail = {kMainBoard};

  // 12 downloads per upload, above REGULAR's 10: warned.
  UserDescription pete = User("PETE MARSH", "REGULAR", 1, 12);
  pete.from = "Hollow End";

  UserDescription lucy = User("LUCY FENN", "NEWUSER", 0, 0);
  lucy.from = "Millbrook";
  lucy.firstCallDate = Day(2024, 2, 28);

  // 15 downloads per upload, above LEECH's 5: refused.
  UserDescription omar = User("OMAR REYES", "LEECH", 2, 30);
  omar.from = "Port Ash";

  // Three words: searched as VAN DYKE JOHN, keyed as DYKE JOHN VAN. His
  // QWK door does not put attachments into his packet.
  UserDescription john = User("JOHN VAN DYKE", "REGULAR", 8, 6);
  john.from = "Upper Wick";
  john.secondName = "VANDYKE";
  john.attachedFiles = 0;

  UserDescription sue = User("SUE PARKER", "REGULAR", 5, 5);
  sue.from = "Eastfield";

  // One download and no upload leaves nothing to divide by. NEWUSER takes no action on ratios, and
  // the table expects this caller's request to be granted.
  UserDescription karl = User("KARL BRANDT", "NEWUSER", 0, 1);
  karl.from = "Port Ash";
  karl.secondName = "KB";
  // Already past when this caller's request is posted on 3 March 2024, yet kRequests expects that
  // request to be granted.
  karl.expiryDate = Day(2024, 1, 31);

  // At the top of his download counter: 65535 downloads for 6000 uploads,
  // a ratio of 10. Another download must leave the counter there.
  UserDescription otto = User("OTTO LANG", "REGULAR", 6000, 65535);
  otto.from = "Hollow End";

  // Two accounts whose names differ only in an accented letter (code page
  // 437 90h and 82h), which the name key packs as a blank: both share it.
  UserDescription rene = User("REN\x90 MOREAU", "REGULAR", 3, 2);
  rene.from = "Eastfield";
  UserDescription renee = User("REN\x82 MOREAU", "REGULAR", 3, 2);
  renee.from = "Eastfield";
  // The two accounts that share a name key stay in this order, because request 40017 comes from
  // the second and counts on the other being met first.
  return {mara, dave, anna, pete, lucy, omar, john, sue, karl, otto, rene, renee};
}

// Makes a record whose file lies on disk with matching contents, unless the caller changes the
// result afterwards.
FileDescription File(std::string name, std::uint16_t area, std::size_t size, std::string description,
                     std::uint16_t flags = 0) {
  FileDescription f;
  // This must come before the name is moved into the record, since a moved-from string can no
  // longer be relied on to hold the name.
  f.contents = SampleContents(name, size);
  f.name = std::move(name);
  f.area = area;
  f.description = std::move(description);
  f.flags = flags;
  // Gives the files differing counts that stay the same on each run: 12500 bytes leave 12500 % 37
  // = 31 downloads.
  f.downloads = static_cast<std::uint16_t>(size % 37);
  return f;
}

std::vector<FileDescription> SampleFiles() {
  FileDescription secret = File("SECRET.ZIP", kUtilitiesArea, 6000, "Members' archive (password from the sysop)",
                                host::kFilePasswordProtected);
  secret.password = "OPENSESAME";
  // In the area's second directory field, second directory of its list.
  FileDescription oldTools = File("OLDTOOLS.ZIP", kUtilitiesArea, 4100, "Older disk tools, still useful");
  // The same path stands in the second row of SampleFileAreas, and request 40015 expects the file
  // to be found through that list, so both change together.
  oldTools.directory = "WC\\FILES\\OLDUTILS";
  // A record whose file is not on disk.
  FileDescription missing = File("MISSING.ZIP", kGeneralArea, 10000, "Lost in the last disk crash");
  missing.onDisk = false;
  // The most popular file: its download count is at the top of its word.
  FileDescription newFiles = File("NEWFILES.ZIP", kGeneralArea, 3900, "This week's new uploads, listed by area");
  // Replaces the count File derived from the size, which would be 3900 % 37 = 15.
  newFiles.downloads = 65535;
  // 40 MB as the record states it (the file on disk is a stand-in):
  // 40960 KB, which a 16-bit size would wrap.
  FileDescription bigIso = File("BIGISO.ZIP", kGeneralArea, 1500, "CD image of the shareware collection");
  // This is 41943040 bytes, exactly 640 times 65536, so its low 16 bits are all zero: cut to a
  // word, the size would read as 0 and pass under the 2048 KB daily limit.
  bigIso.recordedSize = 40 * 1024 * 1024;
  // A record that names area 0, which FILEAREA.DAT does not have (no
  // request asks for it: the host's "Cannot open" line it gives scrolls an
  // earlier operator line out of the run's transcript).
  FileDescription orphan = File("ORPHAN.ZIP", 0, 800, "Left behind when its area was removed");
  orphan.onDisk = false;
  // The two CATALOG1 records must keep their order, because request 40014 asks for the second and
  // is there to show that the search goes on past the first.
  return {
      File("BRAMBLE.ZIP", kGeneralArea, 12500, "Bramble Patch welcome kit and board rules"),
      newFiles,
      File("FREEBIE.TXT", kGeneralArea, 2100, "Free: the board's guide to offline mail", host::kFileFreeDownload),
      // The same key: both names agree in their first eleven characters.
      File("CATALOG1.ARC", kGeneralArea, 2600, "Catalogue of the CD-ROM area (ARC)"),
      File("CATALOG1.ARJ", kGeneralArea, 2400, "Catalogue of the CD-ROM area (ARJ)"),
      File("UTILS.ZIP", kUtilitiesArea, 5300, "Disk utilities collection"),
      secret,
      oldTools,
      File("ARCHIVE.ARJ", kUtilitiesArea, 8000, "Message archive 1993, moved to tape", host::kFileOffline),
      File("UPLOAD.ZIP", kUtilitiesArea, 1000, "Upload in progress", host::kFileBeingUploaded),
      File("INFECTED.ZIP", kUtilitiesArea, 3000, "Screen saver (failed the upload scan)", host::kFileFailedScan),
      File("CDGAMES.ZIP", kCdRomArea, 9000, "Shareware games from the CD-ROM", host::kFileOnCd),
      File("SYSTOOLS.ZIP", kSysopArea, 7000, "The sysop's own tools"),
      missing,
      bigIso,
      orphan,
  };
}

using enum SampleOutcome;

// A row gives the conference, message number, sender, subject, expected outcome and the reason for
// it. Numbers must be unique within a conference and must also avoid the messages SampleMessages
// writes by hand: 1, 2 and 9 on the Main Board, 1 in Sysop Net. The File Requests numbers lie
// above 32767, so they come out right only where message numbers are treated as unsigned.
const std::vector<SampleRequest> kRequests = {
    {kMainBoard, 3, "DAVE HOLLIS", "BRAMBLE.ZIP", kNotTaken, "answered by an earlier run: already received"},
    {kMainBoard, 5, "DAVE HOLLIS", "BRAMBLE.ZIP", kGranted, "a regular caller well within his limits"},
    {kMainBoard, 6, "ANNA BERG", "FREEBIE.TXT", kFree, "a free download, although she is at her daily limit"},
    {kMainBoard, 7, "JOE NOBODY", "BRAMBLE.ZIP", kUnknownCaller, "not in the user database"},
    {kMainBoard, 8, "LUCY FENN", "/help", kHelp, "help, asked in lower case"},
    {kMainBoard, 10, "JOHN VAN DYKE", "//NEWFILES", kGranted,
     "the alias of BRAMBIX.XRF, for a caller of three names whose door takes no attachments"},
    {kFileRequests, 40001, "PETE MARSH", "UTILS.ZIP", kRatioWarning, "12 downloads per upload; REGULAR warns at 10"},
    {kFileRequests, 40002, "DAVE HOLLIS", "SECRET.ZIP letmein", kPassword, "the password is OPENSESAME"},
    {kFileRequests, 40003, "DAVE HOLLIS", "SECRET.ZIP opensesame", kGranted, "the right password, in any case"},
    {kFileRequests, 40004, "DAVE HOLLIS", "ARCHIVE.ARJ", kOffline, "the file is marked offline"},
    {kFileRequests, 40005, "DAVE HOLLIS", "UPLOAD.ZIP", kInUse, "the file is being uploaded"},
    {kFileRequests, 40006, "DAVE HOLLIS", "CDGAMES.ZIP", kOnCd, "the file is on CD"},
    {kFileRequests, 40007, "DAVE HOLLIS", "INFECTED.ZIP", kFailedScan, "the file failed the upload scan"},
    {kFileRequests, 40008, "LUCY FENN", "UTILS.ZIP", kNoAccess, "NEWUSER may download from area 1 only"},
    {kFileRequests, 40009, "MARA QUILL", "SYSTOOLS.ZIP", kNoAccess, "FILEREQ may not serve the sysop's area"},
    {kFileRequests, 40010, "OMAR REYES", "BRAMBLE.ZIP", kAboveRatio, "15 downloads per upload; LEECH refuses at 5"},
    {kFileRequests, 40011, "ANNA BERG", "BRAMBLE.ZIP", kAboveDaily, "2040 KB today, the file 12 KB, the limit 2048"},
    {kFileRequests, 40012, "SUE PARKER", "NOSUCH.ZIP", kNotFound, "no such file record"},
    {kFileRequests, 40013, "SUE PARKER", "MISSING.ZIP", kNotFound, "a file record, but the file is not on disk"},
    {kFileRequests, 40014, "SUE PARKER", "CATALOG1.ARJ", kGranted,
     "shares its key with CATALOG1.ARC, which comes first"},
    {kFileRequests, 40015, "DAVE HOLLIS", "OLDTOOLS.ZIP", kGranted, "found in the last directory its area lists"},
    {kFileRequests, 40016, "KARL BRANDT", "NEWFILES.ZIP", kGranted,
     "a request of over 14,000 bytes, longer than the reader's 12,248-byte buffer: marked received whole"},
    {kFileRequests, 40017, "REN\x82 MOREAU", "BRAMBLE.ZIP", kGranted,
     "shares his name key with REN\x90 MOREAU, who comes first"},
    {kFileRequests, 40018, "OTTO LANG", "UTILS.ZIP", kRatioWarning,
     "65535 downloads for 6000 uploads; the counter stays at its top"},
    {kFileRequests, 40019, "SUE PARKER", "BIGISO.ZIP", kAboveDaily, "a 40 MB file is 40960 KB, far above 2048"},
    {kFileRequests, 40020, "SUE PARKER", "..\\USERS\\ALLUSERS.DAT", kNotFound,
     "a name with a path in it is never looked for"},
    {kSysopNet, 2, "NET USER", "BRAMBLE.ZIP", kNotTaken, "Sysop Net is not in FILEREQ's conferences"},
};

MessageDescription Message(std::uint16_t number, std::string from, std::string to, std::string subject,
                           host::DateTime posted, const std::vector<std::string>& lines,
                           std::uint16_t flags = host::kMessagePosted) {
  MessageDescription m;
  m.number = number;
  m.from = std::move(from);
  m.to = std::move(to);
  m.subject = std::move(subject);
  m.posted = posted;
  m.flags = flags;
  m.text = MessageTextOfLines(lines);
  return m;
}

// Over 14,000 bytes of text: more than the 12,001 the reader's buffer holds.
std::string LongRequestText() {
  std::vector<std::string> lines;
  std::size_t size = 1;
  for (int n = 1; size < 14000; ++n) {
    std::array<char, 80> line{};
    std::snprintf(line.data(), line.size(), "Wanted, item %03d: anything about QWK mail doors, please.", n);
    lines.emplace_back(line.data());
    size += lines.back().size() + 1;
  }
  return MessageTextOfLines(lines);
}

// Turns a row of the table into a private message. The row's subject carries the request itself,
// and the body is the same filler text for all rows.
MessageDescription RequestMessage(const SampleRequest& r, host::DateTime posted) {
  std::uint16_t flags = host::kMessagePosted | host::kMessagePrivate;
  MessageDescription m = Message(r.number, r.from, std::string(kFileRequest), r.subject, posted,
                                 {"Sent by the QWK door's file request.", "", "Thanks!"}, flags);
  // Two different causes lead to kNotTaken. Outside Sysop Net the message has to carry the
  // received mark to be passed over; in Sysop Net it stays unmarked, so that the conference alone
  // is the reason.
  if (r.outcome == kNotTaken && r.conference != kSysopNet) {
    m.flags |= host::kMessageReceived;
    m.received = Stamp(2024, 3, 2, 4, 0);
  }
  return m;
}

std::map<int, MessageBaseDescription> SampleMessages() {
  std::map<int, MessageBaseDescription> bases;
  // References into a std::map stay valid when other keys are added, so main, requests and net can
  // be held side by side while the bases are filled.
  MessageBaseDescription& main = bases[kMainBoard];
  main.messages = {
      Message(1, "MARA QUILL", "ALL", "Welcome to the Bramble Patch", Stamp(2024, 2, 20, 9, 0),
              {"Welcome, everyone.", "", "You can now ask for files by mail: send a message to",
               "FILE REQUEST with the file's name as the subject, or /HELP.", "", "Mara"},
              host::kMessagePosted | host::kMessageProtected),
      Message(2, "DAVE HOLLIS", "MARA QUILL", "Thanks", Stamp(2024, 2, 21, 18, 30),
              {"Works a treat from my QWK reader.", "", "Dave"},
              host::kMessagePosted | host::kMessagePrivate | host::kMessageReceived),
  };
  // The last message is number 2 only until the table's rows are appended, so its received time
  // has to be set here.
  main.messages.back().received = Stamp(2024, 2, 22, 8, 5);
  MessageBaseDescription& requests = bases[kFileRequests];
  MessageBaseDescription& net = bases[kSysopNet];
  // Assigning replaces the whole list, so this has to happen before the loop below appends the
  // request.
  net.messages = {Message(1, "NET SYSOP", "ALL", "Net rules", Stamp(2024, 1, 5, 12, 0),
                          {"Please keep requests to your own board.", "", "Net Sysop"})};

  int minute = 0;
  for (const SampleRequest& r : kRequests) {
    // One minute counter runs through all the conferences, so the 27 rows get minutes 0 to 26.
    // More than 60 rows would hand Stamp a minute outside the hour.
    const host::DateTime posted = Stamp(2024, 3, r.conference == kSysopNet ? 1 : 3, 20, minute++);
    bases[r.conference].messages.push_back(RequestMessage(r, posted));
  }
  main.messages.push_back(Message(9, "PETE MARSH", "ALL", "New utilities?", Stamp(2024, 3, 3, 20, 40),
                                  {"Has anyone got the new disk utilities yet?", "", "Pete"}));
  // A caller who pasted his whole wish list into the request.
  for (MessageDescription& m : requests.messages) {
    // The number ties this to the row in kRequests that expects an over-long request; renumbering
    // that row means changing it here.
    if (m.number == 40016) m.text = LongRequestText();
  }
  // Message 4 was deleted; File Requests has run for a long time. The
  // status word the host keeps at offset 10 is carried as it is.
  main.highestGiven = 10;
  main.hostWord = 7;
  requests.highestGiven = 40020;
  for (auto& [conference, base] : bases) {
    // Puts the hand-written messages and the table's rows into one ascending order: on the Main
    // Board, message 9 was appended after 10.
    std::ranges::sort(base.messages, {}, &MessageDescription::number);
  }
  return bases;
}

}  // namespace

std::string_view SampleOutcomeName(SampleOutcome outcome) {
  // There is no default label, so a compiler that checks switches over enums can point out an
  // outcome without a name. The question mark answers only for values outside the enumerators
  // listed.
  switch (outcome) {
    case kGranted: return "granted";
    case kFree: return "free";
    case kRatioWarning: return "ratio warning";
    case kHelp: return "help";
    case kPassword: return "wrong password";
    case kOffline: return "offline";
    case kInUse: return "in use";
    case kOnCd: return "on CD";
    case kFailedScan: return "failed scan";
    case kNoAccess: return "no access";
    case kAboveRatio: return "above ratio";
    case kAboveDaily: return "above daily limit";
    case kNotFound: return "not found";
    case kUnknownCaller: return "unknown caller";
    case kNotTaken: return "not taken";
  }
  return "?";
}

// Hands out the table itself, not a copy. It is filled during program start-up, so the
// initialisers of globals in other source files must not count on it.
const std::vector<SampleRequest>& SampleRequests() { return kRequests; }

BoardDescription SampleBoard() {
  BoardDescription board;
  // The paths in SampleFlatFiles, SampleFileAreas and the OLDTOOLS.ZIP record all begin with this
  // directory, written out each time, so renaming it means changing them as well.
  board.homeDirectory = "WC";
  board.flat = SampleFlatFiles();
  board.tomCat.comments = {"TomCat QWK door configuration", "The door's ID, sent in every packet"};
  board.tomCat.settings = {{"ID", "BRAMBLE"}, {"MaxPacket", "500"}, {"Attach", "Yes"}};
  // The file's name comes first and its alias second. Main Board request 10 asks for //NEWFILES
  // and is expected to be granted through this entry.
  board.crossReference.aliases = {{"NEWFILES.ZIP", "NEWFILES"}};
  board.fileAreas = SampleFileAreas();
  board.users = SampleUsers();
  board.files = SampleFiles();
  board.messageBases = SampleMessages();
  return board;
}

}  // namespace bf::boardkit

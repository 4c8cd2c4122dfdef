/*
 * Turns the counts and sizes of a RequestFlood into the description of a one-conference board.
 * FloodCaller ties the two loops together: a user and the message that user sends carry the same
 * name because both derive it from the same index. Nothing is created on disk here; the finished
 * description goes back by value.
 */
#include "support/request_flood_board.h"

#include "host/message_header.h"

namespace bf::test {

std::string FloodCaller(int i) { return "CALLER " + std::to_string(1000 + i); }

boardkit::BoardDescription RequestFloodBoard(const RequestFlood& flood) {
  boardkit::BoardDescription d;
  d.homeDirectory = "WC";
  boardkit::HostConfigDescription& config = d.flat.config;
  config.sysopFirstName = "Sysop";
  config.sysopLastName = "Smith";
  config.boardName = flood.boardName;
  config.filesDirectory = "WC\\FILES";
  config.usersDirectory = "WC\\USERS";
  config.nodeDirectory = "WC";
  config.attachDirectory = "WC\\ATTACH";
  config.crashProtection = flood.crashProtection;
  config.networkType = flood.networkType;
  d.flat.conferences = {{"WC\\MSGS", 0, {}}};
  d.flat.profiles = {{"NORMAL", {0}, {1}, 0, 0, 60000, 60000}, {"FILEREQ", {0}, {1}, 0, 0, 0, 0}};
  d.fileAreas = {{{"WC\\FILES\\ONE", "", "", ""}}};
  boardkit::FileDescription file;
  file.name = std::string(kFloodFile);
  file.area = 1;
  file.description = "A file worth fetching";
  file.contents = std::string(flood.fileBytes, 'x');
  d.files = {file};
  boardkit::MessageBaseDescription& base = d.messageBases[0];
  // Users outnumber messages by laterCallers: with requests 3 and laterCallers 2 the users are
  // CALLER 1000 to CALLER 1004, and only the first three send a message below.
  for (int i = 0; i < flood.requests + flood.laterCallers; ++i) {
    boardkit::UserDescription u;
    u.name = FloodCaller(i);
    u.securityProfile = "NORMAL";
    u.downloads = flood.callerDownloads;
    u.kilobytesDownloaded = flood.callerKilobytesDownloaded;
    d.users.push_back(u);
  }
  for (int i = 0; i < flood.requests; ++i) {
    boardkit::MessageDescription m;
    // Numbers start at 1, and the 16-bit cast keeps them distinct up to 65535 requests.
    m.number = static_cast<std::uint16_t>(i + 1);
    m.from = FloodCaller(i);
    m.to = "FILE REQUEST";
    m.subject = std::string(kFloodFile);
    m.posted = {45000, 3600};
    m.flags = host::kMessagePosted | host::kMessagePrivate;
    m.text = boardkit::MessageTextOfLines({"Please send it."});
    base.messages.push_back(m);
  }
  return d;
}

}  // namespace bf::test

/*
 * Turns the program's arguments into one CommandLine value and builds the texts that go with it.
 * ParseCommandLine walks the arguments once from left to right, and the first one it cannot take
 * ends the walk with a value made by Refused. RefusalText later wraps the reason kept in that
 * value into a full message. The text functions only return strings, so writing them out and
 * ending with the right status are left to the caller.
 */
#include "driver/command_line.h"

#include "driver/exit_status.h"
#include "host/product.h"

namespace bf::driver {

namespace {

constexpr std::string_view kHomeOption = "--home";

// Quoted as the shell would need it, control bytes shown as "?".
std::string Quoted(std::string_view argument) {
  std::string quoted = "'";
  for (const char c : argument) {
    // Plain char may be signed, and then a byte from 0x80 up would compare as negative, fall below
    // 0x20 and turn into "?". As unsigned char, the bytes of a UTF-8 name pass through unchanged.
    const auto byte = static_cast<unsigned char>(c);
    quoted += (byte < 0x20 || byte == 0x7F) ? '?' : c;
  }
  return quoted + "'";
}

// Starts from a fresh CommandLine, so nothing parsed before the error, such as a home directory or
// --no-pause, carries over into the refused one.
CommandLine Refused(std::string why) {
  CommandLine refused;
  refused.action = CommandLineAction::kRefuse;
  refused.refusal = std::move(why);
  return refused;
}

}  // namespace

CommandLine ParseCommandLine(std::span<const std::string_view> arguments) {
  CommandLine line;
  // Help and version are only noted in the loop and settled after it, so a bad argument behind
  // them still counts: "--help --bogus" is refused.
  bool help = false;
  bool version = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (argument == "-h" || argument == "--help") {
      help = true;
    } else if (argument == "-V" || argument == "--version") {
      version = true;
    } else if (argument == "--no-pause") {
      line.noPause = true;
    } else if (argument == kHomeOption || argument.starts_with(std::string(kHomeOption) + "=")) {
      std::string_view directory;
      if (argument == kHomeOption) {
        // Must come before the ++i below, which would otherwise step past the last argument.
        if (i + 1 == arguments.size()) return Refused("--home needs a directory: --home DIR");
        // The next argument is the directory whatever it looks like, and ++i keeps the loop from
        // parsing it again: "--home --no-pause" names a directory called "--no-pause".
        directory = arguments[++i];
      } else {
        // Skips the 6 characters of the option and the "=", so "--home=/srv/bbs" gives "/srv/bbs".
        directory = argument.substr(kHomeOption.size() + 1);
      }
      // Covers both an empty argument after --home and a bare "--home=", so a home that is set is
      // never empty.
      if (directory.empty()) return Refused("--home needs a directory, not an empty name");
      // A repeated --home replaces the earlier one, so the last wins.
      line.home = std::string(directory);
    } else if (argument.starts_with('-') && argument != "-") {
      return Refused("unknown option " + Quoted(argument));
    } else {
      // A lone "-" ends up here too, since the branch above leaves it out.
      return Refused("unexpected argument " + Quoted(argument) + " (the board is named by HOMEPATH or by --home DIR)");
    }
  }
  if (help) line.action = CommandLineAction::kHelp;
  else if (version) line.action = CommandLineAction::kVersion;
  return line;
}

std::string RefusalText(const CommandLine& commandLine) {
  return std::string(host::kProgramName) + ": " + commandLine.refusal + " (" + std::string(host::kProgramName) +
         " --help lists the options)\n";
}

// The statuses from exit_status.h are inserted as numbers, so the text follows the constants. The
// columns count on one digit each: 2 blanks, the digit and 4 blanks make 7 columns, as do 2
// blanks, "240" and 2 blanks.
std::string UsageText() {
  const std::string program(host::kProgramName);
  return "Usage: " + program + " [--home DIR] [--no-pause]\n" + "       " + program +
         " --help | --version\n"
         "\n"
         "Answers the file requests of a DOS bulletin-board system: finds the messages\n"
         "to \"FILE REQUEST\" in the conferences of the FILEREQ security profile, decides\n"
         "each one, and answers it with a reply message (the file attached when granted).\n"
         "Each request is logged in BRAMBIX.LOG in the home directory.\n"
         "\n"
         "Options:\n"
         "  --home DIR             the board's home directory, instead of HOMEPATH (the\n"
         "                         same forms)\n"
         "  --no-pause             no closing countdown (there is none either when\n"
         "                         standard input is at its end, as under cron)\n"
         "  -h, --help             this text\n"
         "  -V, --version          the version\n"
         "\n"
         "Environment:\n"
         "  HOMEPATH               the board's home directory, the one holding\n"
         "                         MAKEWILD.DAT: a DOS path on a mapped drive (C:\\WC\\)\n"
         "                         or a native path (/srv/bbs/WC/)\n"
         "  BRAMBLEFISH_DRIVE_X    the Linux directory that drive X: stands for, for each\n"
         "                         drive letter the board's files name (for example\n"
         "                         BRAMBLEFISH_DRIVE_C=/srv/bbs); a drive without one does\n"
         "                         not exist\n"
         "  BRAMBLEFISH_EMS_PAGES  the number of 16 KB pages of expanded memory the\n"
         "                         program's emulated expanded-memory manager has (a whole\n"
         "                         number, 0 to 65535; unset or 0: none). Its database\n"
         "                         cache keeps to ordinary memory, so a run is the same\n"
         "                         either way; any other value stops the run with status 2\n"
         "\n"
         "Exit status:\n"
         "  " +
         std::to_string(kExitCompleted) +
         "    the run went through its conferences\n"
         "  " +
         std::to_string(kExitIncomplete) +
         "    it went through, but something could not be done (a conference's\n"
         "       message base, the user or the file database could not be read,\n"
         "       a reply could not be stored)\n"
         "  " +
         std::to_string(kExitConfiguration) +
         "    configuration stopped the run (HOMEPATH, TOMCAT.CFG, the FILEREQ\n"
         "       profile, BRAMBLEFISH_EMS_PAGES, a database engine that cannot start),\n"
         "       or the command line was not understood\n"
         "  " +
         std::to_string(kExitFatal) +
         "    the run ended with the fatal-error report\n"
         "  " +
         std::to_string(kExitBreak) +
         "    Ctrl-Break (SIGINT) or a termination signal (SIGTERM, SIGHUP)\n"
         "  240  expanded-memory heap error\n";
}

std::string VersionText() {
  return std::string(host::kProgramName) + " " + std::string(host::kVersionNumber) + " (" +
         std::string(host::kProductName) + ")\n";
}

}  // namespace bf::driver

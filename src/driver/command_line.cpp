#include "driver/command_line.h"

#include "driver/exit_status.h"
#include "driver/product.h"

namespace bf::driver {

CommandLineAction ParseCommandLine(std::span<const std::string_view> arguments) {
  if (arguments.empty()) return CommandLineAction::kRun;
  if (arguments.size() == 1 && arguments[0] == "--help") return CommandLineAction::kHelp;
  if (arguments.size() == 1 && arguments[0] == "--version") return CommandLineAction::kVersion;
  return CommandLineAction::kRefuse;
}

std::string UsageText() {
  const std::string program(kProgramName);
  return "Usage: " + program + "\n" +
         "       " + program + " --help | --version\n"
         "\n"
         "Answers the file requests of a DOS bulletin-board system: finds the messages\n"
         "to \"FILE REQUEST\" in the conferences of the FILEREQ security profile, decides\n"
         "each one, and answers it with a reply message (the file attached when granted).\n"
         "Each request is logged in BRAMBIX.LOG in the home directory.\n"
         "\n"
         "Environment:\n"
         "  HOMEPATH               the board's home directory, the one holding\n"
         "                         MAKEWILD.DAT: a DOS path on a mapped drive (C:\\WC\\)\n"
         "                         or a native path (/srv/bbs/WC/)\n"
         "  BRAMBLEFISH_DRIVE_X    the Linux directory that drive X: stands for, for each\n"
         "                         drive letter the board's files name (for example\n"
         "                         BRAMBLEFISH_DRIVE_C=/srv/bbs); a drive without one does\n"
         "                         not exist\n"
         "\n"
         "Exit status:\n"
         "  " + std::to_string(kExitCompleted) + "    the run went through its conferences\n"
         "  " + std::to_string(kExitIncomplete) + "    it went through, but something could not be done (a conference's\n"
         "       message base could not be read, a reply could not be stored)\n"
         "  " + std::to_string(kExitConfiguration) + "    configuration stopped the run (HOMEPATH, TOMCAT.CFG, the FILEREQ\n"
         "       profile, a database engine that cannot start), or the command line\n"
         "       was not understood\n"
         "  " + std::to_string(kExitFatal) + "    the run ended with the fatal-error report\n"
         "  " + std::to_string(kExitBreak) + "    Ctrl-Break (SIGINT) or a termination signal (SIGTERM, SIGHUP)\n"
         "  240  expanded-memory heap error\n";
}

std::string VersionText() {
  return std::string(kProgramName) + " " + std::string(kVersionNumber) + " (" + std::string(kProductName) + ")\n";
}

}  // namespace bf::driver

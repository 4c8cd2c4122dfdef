// bramblefish-board: makes, shows and checks boards.
//
//   bramblefish-board create --sample [--native-paths] DIR
//   bramblefish-board create [--native-paths] DESCRIPTION.json DIR
//   bramblefish-board dump HOME users|files|conferences|messages N
//   bramblefish-board verify HOME
//   bramblefish-board repair HOME [DATASET...]
//   bramblefish-board recover HOME
//   bramblefish-board --help | --version
//
// HOME is a board's home directory (what HOMEPATH names); DOS paths inside
// the board are resolved through BRAMBLEFISH_DRIVE_X as bramblefish
// resolves them. Exit status: 0 done (verify: no finding), 1 verify found
// something or repair could not repair a data set, 2 the command line or the description is wrong, 3 the board
// could not be written or read.
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "boardkit/board_dump.h"
#include "boardkit/board_json.h"
#include "boardkit/board_reader.h"
#include "boardkit/create_board.h"
#include "boardkit/json_text.h"
#include "boardkit/recover_board.h"
#include "boardkit/repair_board.h"
#include "boardkit/sample_board.h"
#include "boardkit/tool_text.h"
#include "boardkit/verify_board.h"
#include "host/product.h"
#include "isam/engine.h"
#include "isam/engine_error_text.h"
#include "platform/break_flag.h"
#include "platform/console.h"
#include "platform/drive_map.h"
#include "platform/fixed_environment.h"
#include "platform/heap_budget.h"
#include "platform/platform.h"
#include "platform/posix_environment.h"
#include "platform/posix_file_system.h"
#include "platform/real_clock.h"

namespace {

using namespace bf;

// Each command function returns one of these and main passes it on as the process status, so a
// changed number changes what calling scripts see.
constexpr int kExitDone = 0;
constexpr int kExitFindings = 1;
constexpr int kExitUsage = 2;
constexpr int kExitFailed = 3;

constexpr std::string_view kProgram = "bramblefish-board";

// Kept apart from kExplanation so that a command line mistake prints only these few lines, while
// --help prints both texts one after the other.
constexpr std::string_view kCommands =
    "Usage:\n"
    "  bramblefish-board create --sample [--native-paths] DIR\n"
    "  bramblefish-board create [--native-paths] DESCRIPTION.json DIR\n"
    "  bramblefish-board dump HOME users|files|conferences|messages N\n"
    "  bramblefish-board verify HOME\n"
    "  bramblefish-board repair HOME [DATASET...]\n"
    "  bramblefish-board recover HOME\n"
    "  bramblefish-board -h | --help | -V | --version\n";

// The leading empty line separates this text from kCommands, which is printed directly before it.
constexpr std::string_view kExplanation =
    "\n"
    "create  writes a board with DIR as the root of drive C: (home directory DIR/WC for the\n"
    "        sample) and prints the drive mapping and HOMEPATH to run bramblefish with;\n"
    "        --native-paths writes Linux paths into the board instead of C:\\ paths.\n"
    "dump    prints the decoded records as JSON (messages: those of conference N).\n"
    "verify  checks every data set of the board and prints every finding; exit status 0\n"
    "        only when there is none.\n"
    "repair  rebuilds the indexes of every data set (or of those named, such as MSG001) left\n"
    "        with an update in progress or whose indexes fail the check, from its records,\n"
    "        keeping the old files beside it as NAME.DBK and NAME.IBK; run it while no node\n"
    "        uses the board (a data set another node holds is left alone). Without DATASET it\n"
    "        also removes the attachment copies no message names (verify warns of them).\n"
    "recover rolls back every journal a change cut short left in the board's .DIA files,\n"
    "        as the next run would, and tells what it replayed.\n"
    "HOME is the board's home directory, the one holding MAKEWILD.DAT; DOS paths inside\n"
    "the board are resolved through BRAMBLEFISH_DRIVE_X, as bramblefish resolves them.\n";

// Used both to pick the drive variable and to form the root path in Create. The two must name the
// same drive, or the paths written into the board would not lead to DIR.
constexpr std::string_view kDrive = "C";

// What the board kit runs on: files through the environment's drive
// mapping, a console that shows nothing (the kit reports to the tool, which
// prints), the real clock.
class ToolPlatform {
 public:
  explicit ToolPlatform(platform::Environment& environment) : environment_(environment), files_(environment) {}

  platform::Platform Services() { return {files_, clock_, console_, environment_, heap_, breakFlag_, expandedMemory_}; }
  platform::FileSystem& Files() { return files_; }

 private:
  // Held by reference and not owned: the environment must outlive this object.
  platform::Environment& environment_;
  platform::PosixFileSystem files_;
  // Must stay declared before clock_, whose initializer takes it; members are built in the order
  // of declaration.
  platform::BreakFlag breakFlag_;
  platform::ExpandedMemory expandedMemory_;
  platform::RealClock clock_{breakFlag_};
  platform::HeapBudget heap_;
  platform::Console console_;
};

// A line for the sysop on standard error; text from a board is shown as
// its glyphs.
void Say(std::string_view message) { std::cerr << kProgram << ": " << boardkit::Shown(message) << "\n"; }

// A command line that is wrong: what is wrong, then the commands.
int Usage(std::string_view what) {
  Say(what);
  std::cerr << kCommands;
  return kExitUsage;
}

// Gives the same exit status as Usage but leaves out the command list. It serves a command line of
// the right shape whose content is wrong, such as conference 1001 or a description that does not
// parse.
int Refuse(std::string_view message) {
  Say(message);
  return kExitUsage;
}

// For work that could not be done although the request was well formed, such as a board that
// cannot be opened.
int Failure(std::string_view message) {
  Say(message);
  return kExitFailed;
}

std::string Quoted(std::string_view argument) { return "'" + std::string(argument) + "'"; }

// The file's bytes; nullopt, with why set, when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path, std::string& why) {
  // With ec passed, these checks report trouble by returning false instead of throwing an
  // exception.
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    why = "it does not exist";
    return std::nullopt;
  }
  // Asked before opening, because on Linux a directory can be opened as a stream and fails only
  // when it is read, which would give a vaguer reason.
  if (std::filesystem::is_directory(path, ec)) {
    why = "it is a directory";
    return std::nullopt;
  }
  // Set ahead of time for both failure exits below. It is still set after a successful read, so
  // callers must test the returned optional and not this text.
  why = "it cannot be read";
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  // An empty file sets the fail bit on text, not on in, so the function returns an empty string
  // and leaves it to the description parser to judge.
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

// The absolute host path of a directory named on the command line (no
// drive is mapped here, so a relative name is taken from the current
// directory).
std::optional<std::string> AbsoluteDirectory(std::string_view dir) {
  platform::FixedEnvironment noDrives;
  platform::PosixFileSystem files(noDrives);
  const platform::DosResult<std::string> host = files.HostPath(dir);
  // Nothing is created here; Create makes the directory later, once it has this path.
  if (!host.ok()) return std::nullopt;
  // Trailing slashes are cut because Create adds its own when it forms a native root:
  // "/srv/board//" becomes "/srv/board". The size test keeps a plain "/" from becoming empty.
  std::string path = host.value;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

void PrintSampleRequests() {
  std::cout << "\nPending requests of the sample board and how each one ends:\n";
  for (const boardkit::SampleRequest& r : boardkit::SampleRequests()) {
    // Sender, subject and reason are converted from code page 437 so that a UTF-8 terminal shows
    // them properly.
    std::cout << "  conference " << r.conference << " #" << r.number << "  " << boardkit::Utf8FromCp437(r.from)
              << ": \"" << boardkit::Utf8FromCp437(r.subject) << "\"  -> " << boardkit::SampleOutcomeName(r.outcome)
              << " (" << boardkit::Utf8FromCp437(r.why) << ")\n";
  }
}

// Works in an order that leaves the disk alone until the request is known to be usable: options,
// then the description, then the absolute directory. Only after that are directories made and the
// board written.
int Create(const std::vector<std::string_view>& args) {
  bool sample = false;
  bool nativePaths = false;
  std::vector<std::string_view> operands;
  // Options and operands may come in any order, and a repeated option changes nothing. Whatever
  // begins with "-" counts as an option, so a directory called "-x" has to be given as "./-x".
  for (const std::string_view arg : args) {
    if (arg == "--sample") {
      sample = true;
    } else if (arg == "--native-paths") {
      nativePaths = true;
    } else if (arg.starts_with("-")) {
      return Usage("create: unknown option " + Quoted(arg));
    } else {
      operands.push_back(arg);
    }
  }
  if (sample && operands.size() != 1U)
    return Usage(operands.empty()
                     ? "create --sample needs the directory DIR to create the board in"
                     : "create --sample takes one directory, not " + std::to_string(operands.size()) + " arguments");
  if (!sample && operands.size() != 2U)
    return Usage("create needs a description and a directory: create DESCRIPTION.json DIR (or create --sample DIR)");

  boardkit::BoardDescription description;
  if (sample) {
    description = boardkit::SampleBoard();
  } else {
    const std::string path(operands[0]);
    std::string why;
    const std::optional<std::string> text = ReadWholeFile(path, why);
    // An unreadable description ends with status 3, while one that is read but rejected ends with
    // status 2 below.
    if (!text) return Failure("cannot read the description " + path + ": " + why);
    std::string error;
    if (!boardkit::ReadBoardDescription(*text, description, error)) return Refuse(path + ": " + error);
  }

  // The last operand is DIR in both forms: the only one with --sample, the second of two without
  // it. The count checks above ensure there is one.
  const std::optional<std::string> dir = AbsoluteDirectory(operands.back());
  if (!dir) return Refuse(std::string(operands.back()) + " is not a directory of this machine");
  // A separate environment is used instead of the process's own, so drive C: leads to DIR whatever
  // drive variables the user has exported.
  platform::FixedEnvironment environment;
  environment.Set(platform::DriveMap::VariableFor(kDrive[0]), *dir);
  ToolPlatform tool(environment);
  const platform::DosStatus made = boardkit::MakeDirectories(tool.Files(), *dir);
  if (!made.ok()) return Failure("cannot make " + *dir + boardkit::DosErrorText(made.error));

  // For DIR "/srv/b" this gives "/srv/b/" with --native-paths and "C:\" without. The ending
  // separator is part of the root in both cases.
  const std::string root = nativePaths ? *dir + "/" : std::string(kDrive) + ":\\";
  isam::Engine engine(tool.Services());
  const boardkit::BoardCreation created = boardkit::CreateBoard(engine, description, root);
  if (!created.ok) {
    // Recognises the error by its wording, so this text must change along with the message
    // CreateBoard gives. Native paths carry DIR inside the stored fields, which is why a shorter
    // DIR can help. The match only adds the hint; the exit status stays the same.
    const bool tooLong = created.error.find("characters its field holds") != std::string::npos;
    return Failure(created.error +
                   (tooLong && nativePaths ? " (choose a shorter DIR, or leave out --native-paths)" : ""));
  }

  for (const std::string& conversion : created.conversions)
    std::cout << "Stored " << boardkit::Shown(conversion) << "\n";
  std::cout << "Created the board in " << *dir << ".\nTo run bramblefish on it:\n";
  if (nativePaths) {
    // No drive variable is printed here, since the board was given a root without a drive letter.
    std::cout << "  export HOMEPATH=" << created.homePath << "\n";
  } else {
    // HOMEPATH is put in single quotes because it holds backslashes, which a shell would otherwise
    // remove: C:\WC would arrive as C:WC.
    std::cout << "  export " << platform::DriveMap::VariableFor(kDrive[0]) << "=" << *dir << "\n"
              << "  export HOMEPATH='" << created.homePath << "'\n";
  }
  std::cout << "  bramblefish\n";
  if (sample) PrintSampleRequests();
  return kExitDone;
}

// The board named by home, read through the process environment's drive
// mapping.
struct OpenedBoard {
  // The order of these members matters: tool is built on environment and engine on tool, and they
  // are destroyed in reverse. board starts out unfilled until a command calls ReadBoardFiles.
  platform::PosixEnvironment environment;
  ToolPlatform tool{environment};
  isam::Engine engine{tool.Services()};
  boardkit::BoardFiles board;
};

// Checks the whole command line before opening the board, so a mistake in it gives status 2 even
// when HOME is unusable too.
int Dump(const std::vector<std::string_view>& args) {
  constexpr std::string_view kKinds = "users, files, conferences or messages N";
  if (args.empty())
    return Usage("dump needs the board's home directory and what to dump: dump HOME " + std::string(kKinds));
  if (args.size() < 2) return Usage("dump needs what to dump after HOME: " + std::string(kKinds));
  const std::string_view kind = args[1];
  const bool messages = kind == "messages";
  if (!messages && kind != "users" && kind != "files" && kind != "conferences")
    return Usage("dump: no records named " + Quoted(kind) + " (dump " + std::string(kKinds) + ")");
  if (messages && args.size() == 2) return Usage("dump messages needs the conference number N");
  // Too few arguments were turned away above, so a mismatch here means one too many, and the index
  // names the first surplus one: args[3] for messages, args[2] for the other kinds.
  if (args.size() != (messages ? 3U : 2U)) return Usage("dump: unexpected argument " + Quoted(args[messages ? 3 : 2]));
  int conference = 0;
  if (messages) {
    const std::string_view n = args[2];
    // Success alone is not enough, as from_chars stops at the first character it cannot use: "12x"
    // yields 12 with end at the "x". An empty argument or a number too big for int sets ec, and
    // "-1" parses but fails the range test.
    const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), conference);
    if (ec != std::errc() || end != n.data() + n.size() || conference < 0 || conference > 1000) {
      return Refuse("the conference must be a number from 0 to 1000, not \"" + std::string(n) + "\"");
    }
  }

  OpenedBoard opened;
  std::string error;
  if (!boardkit::ReadBoardFiles(opened.engine, args[0], opened.board, error)) return Failure(error);
  boardkit::BoardDump dump;
  if (kind == "users") {
    dump = boardkit::DumpUsers(opened.engine, opened.board);
  } else if (kind == "files") {
    dump = boardkit::DumpFiles(opened.engine, opened.board);
  } else if (kind == "conferences") {
    dump = boardkit::DumpConferences(opened.engine, opened.board);
  } else {
    // Only "messages" can reach this branch, because other unknown kinds were refused above;
    // conference has been set and range-checked by then.
    dump = boardkit::DumpMessages(opened.engine, opened.board, conference);
  }
  if (!dump.ok) return Failure(dump.error);
  // Printed only once the dump has succeeded. Errors go to standard error, so a program reading
  // the output gets no error text mixed into the JSON.
  std::cout << dump.json;
  return kExitDone;
}

int Verify(const std::vector<std::string_view>& args) {
  if (args.empty()) return Usage("verify needs the board's home directory: verify HOME");
  if (args.size() != 1) return Usage("verify: unexpected argument " + Quoted(args[1]));
  OpenedBoard opened;
  std::string error;
  // A board that cannot be opened ends with status 3, which keeps it apart from status 1 for a
  // board that was checked and has findings.
  if (!boardkit::ReadBoardFiles(opened.engine, args[0], opened.board, error)) return Failure(error);
  const boardkit::BoardVerification verification = boardkit::VerifyBoard(opened.engine, opened.board);
  for (const std::string& line : verification.checked) std::cout << "checked " << boardkit::Shown(line) << "\n";
  for (const boardkit::BoardFinding& finding : verification.findings)
    std::cout << boardkit::Shown(finding.Line()) << "\n";
  // The exit status follows Clean() and not the number of errors counted below.
  if (verification.Clean()) {
    std::cout << "The board is sound: no finding.\n";
    return kExitDone;
  }
  const std::size_t errors = verification.Errors();
  // Warnings are whatever is not an error: 5 findings with 2 errors are reported as 3 warnings.
  std::cout << verification.findings.size() << " findings (" << errors << " errors, "
            << verification.findings.size() - errors << " warnings).\n";
  return kExitFindings;
}

int Repair(const std::vector<std::string_view>& args) {
  if (args.empty()) return Usage("repair needs the board's home directory: repair HOME [DATASET...]");
  OpenedBoard opened;
  std::string error;
  if (!boardkit::ReadBoardFiles(opened.engine, args[0], opened.board, error)) return Failure(error);
  // Everything after HOME is a data set name. An empty list is passed on as it is and stands for
  // the whole board.
  const std::vector<std::string> only(args.begin() + 1, args.end());
  const boardkit::BoardRepair repair = boardkit::RepairBoard(opened.engine, opened.board, only);
  // Names just the first unknown data set and leaves before any result is printed.
  if (!repair.unknown.empty()) return Refuse("no data set of the board is named " + repair.unknown.front());
  for (const boardkit::DataSetRepair& r : repair.dataSets) {
    std::cout << boardkit::Shown(r.name) << ": " << boardkit::Shown(r.text) << "\n";
    // The data set's name is repeated on each note so that a line still makes sense when picked
    // out of the output; the extra spaces set notes apart from the result line.
    for (const std::string& note : r.notes)
      std::cout << boardkit::Shown(r.name) << ":   " << boardkit::Shown(note) << "\n";
  }
  for (const std::string& line : repair.orphanCopies.lines) std::cout << line << "\n";
  std::cout << repair.Count(boardkit::RepairOutcome::kRebuilt) << " rebuilt, "
            << repair.Count(boardkit::RepairOutcome::kSound) << " sound, "
            << repair.Count(boardkit::RepairOutcome::kRefused) << " not repaired.\n";
  // Both parts count: with 3 rebuilt, none refused and 1 attachment copy that failed, the summary
  // says "0 not repaired" yet the status is 1.
  const bool done = repair.Count(boardkit::RepairOutcome::kRefused) == 0 && repair.orphanCopies.failed == 0;
  return done ? kExitDone : kExitFindings;
}

int Recover(const std::vector<std::string_view>& args) {
  if (args.empty()) return Usage("recover needs the board's home directory: recover HOME");
  if (args.size() != 1) return Usage("recover: unexpected argument " + Quoted(args[1]));
  OpenedBoard opened;
  std::string error;
  if (!boardkit::ReadBoardFiles(opened.engine, args[0], opened.board, error)) return Failure(error);
  const boardkit::BoardRecovery recovery = boardkit::RecoverBoard(opened.engine, opened.board);
  // A data set that cannot be rolled back does not end the loop, so the sysop sees the result for
  // each one listed.
  for (const boardkit::DataSetRecovery& r : recovery.dataSets) {
    if (r.rolledBack) {
      // Prints a line such as "MSG001: rolled back (4096-byte journal: 3 pages, 2 headers, 5
      // records written back)". The records part is left out when the count is zero.
      std::cout << boardkit::Shown(r.name) << ": rolled back (" << r.journalBytes << "-byte journal: " << r.pages
                << " pages, " << r.headers << " headers"
                << (r.records > 0 ? ", " + std::to_string(r.records) + " records" : "") << " written back)\n";
    } else {
      std::cout << boardkit::Shown(r.name) << ": cannot be rolled back (" << isam::EngineCodeMeaning(r.code)
                << ", engine code " << r.code << "); nothing of it was written\n";
    }
  }
  // Finding no journal gets a line of its own, so that the command does not end in silence.
  if (recovery.dataSets.empty()) std::cout << "No journal to roll back.\n";
  // Unlike repair, which returns 1 for a data set it could not mend, a failed recovery returns 3.
  return recovery.ok() ? kExitDone : kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
  // Copes with an argc of 0, where skipping the program name would step past the end. The views
  // point into argv, which lasts as long as the process, so they can be handed on freely.
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (arguments.empty()) return Usage("no command given");
  const std::string_view command = arguments[0];
  // Drops the command itself, so in the functions below args[0] is already the first operand, such
  // as HOME.
  const std::vector<std::string_view> rest(arguments.begin() + 1, arguments.end());
  // Recognised only as the first argument: "create --help" goes to Create, which rejects it as an
  // unknown option.
  if (command == "--help" || command == "-h") {
    // Help that was asked for goes to standard output with status 0, whereas Usage writes to
    // standard error.
    std::cout << kCommands << kExplanation;
    return kExitDone;
  }
  if (command == "--version" || command == "-V") {
    std::cout << kProgram << " " << host::kVersionNumber << " (" << host::kProductName << ")\n";
    return kExitDone;
  }
  if (command == "create") return Create(rest);
  if (command == "dump") return Dump(rest);
  if (command == "verify") return Verify(rest);
  if (command == "repair") return Repair(rest);
  if (command == "recover") return Recover(rest);
  return Usage("unknown command " + Quoted(command));
}

// A reply template from anywhere, with the facts it is expanded with from
// anywhere too: the input is (InputParts) a user record, MAKEWILD.DAT (its
// date and time formats among it), NODEINFO.DAT, a file name, a file
// description and the template. Each line is expanded, then the template as
// a file into a work file, as a reply is made. Checked: a line without "@"
// comes back as it is, a failed expansion leaves no work file, a successful
// one leaves exactly the one it names.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "host/host_context.h"
#include "host/make_wild_config.h"
#include "host/node_info.h"
#include "host/template_expansion.h"
#include "host/user_record.h"
#include "platform/text_file.h"
#include "support/fuzz_world.h"

namespace {

using namespace bf;

template <typename Record>
Record RecordFrom(ConstBytes bytes) {
  Record record;
  std::copy_n(bytes.begin(), std::min(bytes.size(), record.bytes.size()), record.bytes.begin());
  return record;
}

std::size_t WorkDirectoryFiles(const fuzz::FuzzWorld& world) {
  const auto files = std::filesystem::directory_iterator(world.platform.drive.dir.PathOf("TP"));
  return static_cast<std::size_t>(std::distance(begin(files), end(files)));
}

void ExpandLines(std::string_view text, const host::TemplateFacts& facts) {
  while (!text.empty()) {
    const std::size_t at = text.find_first_of("\r\n");
    const std::string_view line = text.substr(0, at);
    const std::string expanded = host::ExpandTemplateLine(line, facts);
    fuzz::Require(line.find('@') != std::string_view::npos || expanded == line.substr(0, platform::kTextLineLimit),
                  "a template line without a macro is kept as it is (as far as a line is read)");
    text = at == std::string_view::npos ? std::string_view{} : text.substr(at + 1);
  }
}

struct TemplateWorld {
  explicit TemplateWorld(fuzz::FuzzWorld& w) : world(w), services(w.platform.Services()), host(services, w.engine) {
    w.platform.drive.dir.MakeDirectories("TP");
  }
  fuzz::FuzzWorld& world;
  platform::Platform services;
  host::HostContext host;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzWorld& world = fuzz::World();
  static TemplateWorld work(world);
  fuzz::InputParts parts({data, size});
  const auto user = RecordFrom<host::UserRecord>(parts.Next());
  work.host.makeWildConfig = RecordFrom<host::MakeWildConfig>(parts.Next());
  const auto node = RecordFrom<host::NodeInfoRecord>(parts.Next());
  const std::string_view fileName = fuzz::AsText(parts.Next());
  const std::string_view description = fuzz::AsText(parts.Next());
  const std::string_view text = fuzz::AsText(parts.Rest());

  for (const bool hasFileInfo : {false, true}) {
    ExpandLines(text, {work.host.makeWildConfig, user, node, hasFileInfo, fileName, description});
  }

  // The work file goes into the current directory: C:\TP for the call, and
  // back afterwards, so that libFuzzer still finds its corpus.
  world.WriteFile("TP/T.MSG", fuzz::AsBytes(text));
  const std::string saved = world.platform.files.CurrentDirectory();
  fuzz::Require(world.platform.files.SetCurrentDirectory("C:\\TP").ok(), "the template target's work directory");
  std::string workFile;
  if (host::ExpandTemplate(work.host, "T.MSG", workFile, user, node, true, fileName, description)) {
    fuzz::Require(WorkDirectoryFiles(world) == 2, "an expansion leaves the template and its one work file");
    fuzz::Require(world.platform.files.Delete(workFile).ok(), "the work file can be deleted");
  }
  fuzz::Require(WorkDirectoryFiles(world) == 1, "a failed expansion leaves no work file behind");
  fuzz::Require(world.platform.files.SetCurrentDirectory(saved).ok(), "the current directory is put back");
  return 0;
}

// A board on drive C: (a fresh temporary directory) and one run of the
// request processor on it, on the test platform: the fault-injecting file
// system, the fake clock, and a console with a settable key whose
// transcript (what was on the screen each time it was cleared or scrolled,
// and at the end) the tests read as a run nobody watches would show it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "boardkit/config_files.h"
#include "boardkit/flat_files.h"
#include "driver/run_state.h"
#include "host/host_config.h"
#include "host/host_context.h"
#include "isam/engine.h"
#include "platform/key_source.h"
#include "platform/shutdown_chain.h"
#include "platform/transcript_renderer.h"
#include "support/test_platform.h"

namespace bf::driver::testing {

inline constexpr const char* kHomePath = "C:\\WC\\";

// What goes on the board; by default a complete configuration whose
// FILEREQ profile scans no conference.
struct BoardSetup {
  bool makeWild = true;
  std::optional<boardkit::TomCatConfigDescription> tomCat = boardkit::TomCatConfigDescription{};
  std::optional<std::string> tomCatText;  // raw TOMCAT.CFG, instead of the description
  std::optional<std::string> crossReferenceText;
  std::vector<boardkit::SecurityProfileDescription> profiles = {Profile("NORMAL", {0, 1, 2}), Profile("FILEREQ")};

  static boardkit::SecurityProfileDescription Profile(std::string name, std::vector<int> conferences = {}) {
    boardkit::SecurityProfileDescription profile;
    profile.name = std::move(name);
    profile.conferences = std::move(conferences);
    return profile;
  }
};

class DriverFixture : public ::testing::Test {
 protected:
  // Lays out the board in C:\WC\ and sets HOMEPATH to homePath.
  void MakeBoard(const BoardSetup& setup = {}, const std::string& homePath = kHomePath) {
    t.drive.dir.MakeDirectories("WC");
    t.drive.environment.Set("HOMEPATH", homePath);
    boardkit::FlatFilesDescription flat;
    flat.config.nodeDirectory = "C:\\WC\\";
    flat.profiles = setup.profiles;
    ASSERT_TRUE(boardkit::WriteFlatFiles(t.drive.files, kHomePath, flat).ok());
    if (!setup.makeWild) t.drive.files.Delete("C:\\WC\\MAKEWILD.DAT");
    if (setup.tomCatText) {
      t.drive.dir.WriteFile("WC/TOMCAT.CFG", *setup.tomCatText);
    } else if (setup.tomCat) {
      ASSERT_TRUE(boardkit::WriteTomCatConfigFile(t.drive.files, "C:\\WC\\TOMCAT.CFG", *setup.tomCat).ok());
    }
    if (setup.crossReferenceText) t.drive.dir.WriteFile("WC/BRAMBIX.XRF", *setup.crossReferenceText);
  }

  // The run reads the host configuration before anything else of the board.
  void ReadHostConfiguration() { ASSERT_TRUE(host::ReadHostConfig(host)); }

  // The text of a screen row (glyphs in UTF-8, trailing blanks dropped).
  std::string Row(int row) const { return console.RowText(row); }
  std::string Screen() const { return console.ScreenText(); }
  std::string LogText() const { return t.drive.dir.ReadFile("WC/BRAMBIX.LOG").value_or(""); }
  // The transcript so far and, after Finish, of the whole run.
  std::string Transcript() {
    console.Finish();
    return transcript;
  }

  test::TestPlatform t;
  std::string transcript;
  std::unique_ptr<platform::SettableKeySource> ownKeys = std::make_unique<platform::SettableKeySource>();
  platform::SettableKeySource& keys = *ownKeys;  // the console's key source
  platform::Console console{
      std::make_unique<platform::TranscriptRenderer>(platform::ConsoleOutput::ToString(transcript)),
      std::move(ownKeys)};
  platform::Platform services{t.files, t.clock, console, t.drive.environment, t.heap, t.breakFlag, t.expandedMemory};
  isam::Engine engine{services};
  host::HostContext host{services, engine};
  platform::ShutdownChain chain;
  RunState run{services, host, chain};
};

}  // namespace bf::driver::testing

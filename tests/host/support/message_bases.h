// Message bases of a test board: sessions on one base, and the verdict of
// the engine's integrity check and the host-level check on it. Header-only,
// for the host and the board-kit tests alike.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "boardkit/message_base_writer.h"
#include "isam/engine.h"
#include "isam/engine_api.h"
#include "isam/integrity_check.h"

namespace bf::host::testing {

// Starts the engine, opens the data set `name` read/write, runs work(ds)
// and stops the engine again; fails when the engine cannot start or the
// base cannot be opened.
template <class Work>
::testing::AssertionResult WithOpenBase(isam::Engine& engine, std::string_view name, Work work) {
  isam::EngineInit(engine, 0, isam::kMinimalCache, 0);
  if (!engine.error.ok) return ::testing::AssertionFailure() << "EngineInit: " << engine.error.code;
  isam::DataSet* ds = nullptr;
  if (!isam::OpenDataSet(engine, ds, name, false, false, false, false)) {
    const int failure = engine.error.code;
    isam::EngineDone(engine);
    return ::testing::AssertionFailure() << "OpenDataSet " << name << ": " << failure;
  }
  work(ds);
  if (!isam::EngineDone(engine)) return ::testing::AssertionFailure() << "EngineDone: " << engine.error.code;
  return ::testing::AssertionSuccess();
}

// Every finding of the integrity check (warnings included) and of the
// host-level check of the base, one line each; "" when there is none.
inline std::string MessageBaseFindings(isam::Engine& engine, std::string_view name) {
  std::string text;
  const ::testing::AssertionResult opened = WithOpenBase(engine, name, [&](isam::DataSet* ds) {
    text += isam::CheckIntegrity(engine, *ds).Text();
    for (const boardkit::MessageBaseFinding& f : boardkit::CheckMessageBase(engine, ds)) text += f.text + "\n";
  });
  if (!opened) return opened.message();
  return text;
}

// The base read back whole; fails the test when it cannot be read.
inline boardkit::MessageBaseContents ReadBack(isam::Engine& engine, std::string_view name) {
  boardkit::MessageBaseContents contents;
  EXPECT_TRUE(boardkit::ReadMessageBase(engine, name, contents)) << name << ": " << engine.error.code;
  return contents;
}

}  // namespace bf::host::testing

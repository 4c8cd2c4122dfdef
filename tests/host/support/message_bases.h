// Message bases of a test board: its conference descriptions, sessions on
// one base, the status record stored as given, and the verdict of the
// engine's integrity check and the host-level check on it. Header-only, for
// the host and the board-kit tests alike.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boardkit/flat_files.h"
#include "boardkit/message_base_writer.h"
#include "host/message_header.h"
#include "isam/engine.h"
#include "isam/engine_api.h"
#include "isam/integrity_check.h"
#include "platform/file_system.h"

namespace bf::host::testing {

// Starts the engine, opens the data set `name` read/write, runs work(ds)
// and stops the engine again; fails when the engine cannot start or the
// base cannot be opened.
template <class Work>
::testing::AssertionResult WithOpenBase(isam::Engine& engine, std::string_view name, Work work) {
  isam::EngineInit(engine, 0, isam::kMinimalCache, 0);
  if (!engine.error.ok) return ::testing::AssertionFailure() << "EngineInit: " << engine.error.code;
  isam::DataSet* ds = nullptr;
  if (!isam::OpenDataSet(engine, ds, name)) {
    const int failure = engine.error.code;
    isam::EngineDone(engine);
    return ::testing::AssertionFailure() << "OpenDataSet " << name << ": " << failure;
  }
  work(ds);
  if (!isam::EngineDone(engine)) return ::testing::AssertionFailure() << "EngineDone: " << engine.error.code;
  return ::testing::AssertionSuccess();
}

// CONFDESC.DAT in C:\WC\ of conferences 0..last, every base in
// C:\WC\MSGS\, none with a maximum of messages but conference 1, which has
// `maximumOf1`.
inline void WriteConferences(platform::FileSystem& files, int last, std::uint16_t maximumOf1 = 0) {
  std::vector<boardkit::ConferenceDescription> conferences(static_cast<std::size_t>(last) + 1,
                                                           {"C:\\WC\\MSGS\\", 0, std::nullopt});
  if (conferences.size() > 1) conferences[1].maxMessages = maximumOf1;
  ASSERT_TRUE(boardkit::WriteConfDescFile(files, "C:\\WC\\CONFDESC.DAT", conferences).ok());
}

// Stores `status` byte for byte as record 1 of an open base, however
// damaged it is.
inline void PutStatusRecord(isam::Engine& engine, isam::DataSet* ds, const MessageStatus& status) {
  const std::vector<std::uint8_t> record(status.bytes.begin(), status.bytes.end());
  ASSERT_TRUE(isam::PutRecord(engine, ds, 1, record, false)) << engine.error.code;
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

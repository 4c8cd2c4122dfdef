/*
 * Cuts inputs into parts and keeps the one drive and engine they run on. A target writes its parts
 * as files, calls StartEngine, uses a data set and calls StopEngine, so that the next input meets
 * a stopped engine. The world is shared by all calls, and a file stays until it is written again.
 */
#include "support/fuzz_world.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "isam/engine_api.h"
#include "isam/engine_lifecycle.h"

namespace bf::fuzz {

ConstBytes InputParts::Next() {
  if (rest_.size() < 4) {
    // Too short to hold a length: the leftover bytes are dropped, so Rest is empty too.
    rest_ = {};
    return {};
  }
  // A length of 10 with 3 bytes left gives those 3.
  const std::size_t length = std::min<std::size_t>(LoadU32(rest_, 0), rest_.size() - 4);
  const ConstBytes part = rest_.subspan(4, length);
  rest_ = rest_.subspan(4 + length);
  return part;
}

std::vector<std::uint8_t> JoinParts(std::span<const ConstBytes> parts) {
  std::vector<std::uint8_t> joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The last part gets no length; an earlier part of 300 bytes follows 2C 01 00 00.
    if (i + 1 < parts.size()) {
      const auto length = static_cast<std::uint32_t>(parts[i].size());
      for (int shift = 0; shift < 32; shift += 8) joined.push_back(static_cast<std::uint8_t>(length >> shift));
    }
    joined.insert(joined.end(), parts[i].begin(), parts[i].end());
  }
  return joined;
}

std::string_view AsText(ConstBytes bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

ConstBytes AsBytes(std::string_view text) { return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}; }

FuzzWorld::FuzzWorld() { isam::EngineStartUp(engine, chain); }

void FuzzWorld::WriteFile(std::string_view relative, ConstBytes bytes) const {
  platform.drive.dir.WriteFile(relative, AsText(bytes));
}

std::vector<std::uint8_t> FuzzWorld::ReadFile(std::string_view relative) const {
  const std::string text = platform.drive.dir.ReadFile(relative).value_or("");
  return {text.begin(), text.end()};
}

bool FuzzWorld::StartEngine() {
  isam::EngineInit(engine, 0, isam::kMinimalCache, 0);
  return engine.error.ok;
}

void FuzzWorld::StopEngine() {
  // Lets callers stop without asking whether StartEngine succeeded.
  if (!isam::EngineStarted(engine)) return;
  if (!isam::EngineDone(engine)) isam::EngineForceDone(engine);
  Require(!isam::EngineStarted(engine), "the engine stops after EngineForceDone");
}

FuzzWorld& World() {
  static FuzzWorld world;
  return world;
}

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

}  // namespace bf::fuzz

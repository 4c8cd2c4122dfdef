/*
 * Builds the sample board on the fuzz world's drive C: with CreateBoard and points HOMEPATH at the
 * home directory it returns. Only then are the host's paths cleared and MAKEWILD.DAT read, because
 * that read needs the board's files in place.
 */
#include "support/sample_board_world.h"

#include <algorithm>

#include "boardkit/create_board.h"
#include "boardkit/sample_board.h"
#include "host/host_config.h"

namespace bf::fuzz {
namespace {

std::string CreateSampleBoard(FuzzWorld& world) {
  const boardkit::BoardCreation created = boardkit::CreateBoard(world.engine, boardkit::SampleBoard(), "C:\\");
  Require(created.ok, "the sample board can be created");
  return created.homePath;
}

}  // namespace

SampleBoardWorld::SampleBoardWorld(FuzzWorld& fuzzWorld)
    : world(fuzzWorld),
      services(world.platform.Services()),
      host(services, world.engine),
      run(services, host, world.chain) {
  world.platform.drive.environment.Set("HOMEPATH", CreateSampleBoard(world));
  host::ClearHostPaths(host);
  RereadHostConfig();
}

std::string SampleBoardWorld::HostPath(std::string_view dosPath) {
  // Only the exact prefix "C:\" is dropped; any other path keeps its beginning and just has its
  // separators turned.
  std::string path(dosPath.substr(dosPath.starts_with("C:\\") ? 3 : 0));
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

void SampleBoardWorld::RereadHostConfig() {
  Require(host::ReadHostConfig(host), "the sample board's MAKEWILD.DAT reads");
}

}  // namespace bf::fuzz

/*
 * Moves raw bytes between a test and files on drive C: without going through the engine, and makes
 * a fresh host directory under a random name.
 */
#include "support/primitives_fixture.h"

#include <fstream>
#include <iterator>
#include <random>

namespace bf::isam::testing {

std::filesystem::path PrimitivesFixture::MakeTempDirectory() {
  std::random_device seed;
  std::mt19937_64 names(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto dir = std::filesystem::temp_directory_path() / ("bf-isam-" + std::to_string(names()));
    std::error_code failed;
    // An existing name makes create_directory return false, so a directory left by another run is
    // not reused and the next attempt draws a new name.
    if (std::filesystem::create_directory(dir, failed)) return dir;
  }
  ADD_FAILURE() << "cannot create a temporary directory";
  return {};
}

void PrimitivesFixture::WriteHostFile(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
  std::ofstream out(HostPath(name), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << "cannot write " << HostPath(name);
}

std::vector<std::uint8_t> PrimitivesFixture::ReadHostFile(const std::string& name) const {
  std::ifstream in(HostPath(name), std::ios::binary);
  // A file that cannot be opened gives an empty vector, just like one of length zero.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace bf::isam::testing

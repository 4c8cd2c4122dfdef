// A temporary directory mapped as drive C: (BRAMBLEFISH_DRIVE_C in a fixed
// environment), and the real file system on it: "C:\WC\X.DAT" is
// dir.PathOf("WC/X.DAT").
#pragma once

#include "platform/fixed_environment.h"
#include "platform/posix_file_system.h"
#include "support/temp_dir.h"

namespace bf::test {

struct TempDrive {
  TempDrive();

  TempDir dir;
  platform::FixedEnvironment environment;
  platform::PosixFileSystem files{environment};
};

}  // namespace bf::test

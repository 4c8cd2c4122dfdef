/*
 * Maps the drive in the constructor body, once dir has its path.
 */
#include "support/temp_drive.h"

namespace bf::test {

TempDrive::TempDrive() { environment.Set("BRAMBLEFISH_DRIVE_C", dir.path()); }

}  // namespace bf::test

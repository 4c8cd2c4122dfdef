/*
 * Builds the console from the environment, a member constructed before it.
 */
#include "platform/posix_platform.h"

namespace bf::platform {

PosixPlatform::PosixPlatform() : console_(Console::ForStandardStreams(environment_)) {
  breakFlag_.InstallSignalHandlers();
}

}  // namespace bf::platform

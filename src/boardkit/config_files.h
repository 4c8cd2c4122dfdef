// Building the two small text files of the start-up configuration from a
// description: the QWK door's TOMCAT.CFG and the program's own alias file
// BRAMBIX.XRF, both in the home directory, lines ending in CR LF. For tests
// and for the board tool.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_error.h"
#include "platform/file_system.h"

namespace bf::boardkit {

inline constexpr std::string_view kTomCatConfigFileName = "TOMCAT.CFG";
inline constexpr std::string_view kCrossReferenceFileName = "BRAMBIX.XRF";

// One "key=value" line of TOMCAT.CFG.
struct TomCatSetting {
  std::string key;
  std::string value;
};

// TOMCAT.CFG: the comment lines first (each written after ";"), then the
// settings in order. A run needs an ID setting with a non-empty value (the
// last ID line counts).
struct TomCatConfigDescription {
  std::vector<std::string> comments = {"QWK door configuration"};
  std::vector<TomCatSetting> settings = {{"ID", "BRAMBLE"}};
};

// One line of BRAMBIX.XRF: the real file name and the alias word, written
// as target "," word (NEWFILES.ZIP,NEWFILES). Callers then ask for
// "//" + the word in upper case.
struct AliasDescription {
  std::string targetName;
  std::string aliasWord;
};

struct CrossReferenceDescription {
  std::vector<AliasDescription> aliases;
};

// The files' text, CR LF after every line.
std::string TomCatConfigText(const TomCatConfigDescription& d);
std::string CrossReferenceText(const CrossReferenceDescription& d);

// Each writer creates or replaces its file at path; the status of the first
// DOS service that fails (a short write gives 29).
platform::DosStatus WriteTomCatConfigFile(platform::FileSystem& files, std::string_view path,
                                          const TomCatConfigDescription& d);
platform::DosStatus WriteCrossReferenceFile(platform::FileSystem& files, std::string_view path,
                                            const CrossReferenceDescription& d);

}  // namespace bf::boardkit

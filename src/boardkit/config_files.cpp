/*
 * Turns the two text descriptions into complete file images in memory, then hands their bytes to
 * WriteFileBytes in one piece. The text functions touch no disk, so they can be used alone.
 */
#include "boardkit/config_files.h"

#include "boardkit/flat_files.h"
#include "platform/bytes.h"

namespace bf::boardkit {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

void AppendLine(std::string& text, std::string_view line) {
  text += line;
  text += kLineEnd;
}

}  // namespace

// The default description gives ";QWK door configuration" and "ID=BRAMBLE", each with its CR LF.
std::string TomCatConfigText(const TomCatConfigDescription& d) {
  std::string text;
  for (const std::string& comment : d.comments) AppendLine(text, ";" + comment);
  for (const TomCatSetting& setting : d.settings) AppendLine(text, setting.key + "=" + setting.value);
  return text;
}

// No aliases give empty text, which WriteCrossReferenceFile would still write as a file.
std::string CrossReferenceText(const CrossReferenceDescription& d) {
  std::string text;
  for (const AliasDescription& alias : d.aliases) AppendLine(text, alias.targetName + "," + alias.aliasWord);
  return text;
}

platform::DosStatus WriteTomCatConfigFile(platform::FileSystem& files, std::string_view path,
                                          const TomCatConfigDescription& d) {
  return WriteFileBytes(files, path, AsBytes(TomCatConfigText(d)));
}

platform::DosStatus WriteCrossReferenceFile(platform::FileSystem& files, std::string_view path,
                                            const CrossReferenceDescription& d) {
  return WriteFileBytes(files, path, AsBytes(CrossReferenceText(d)));
}

}  // namespace bf::boardkit

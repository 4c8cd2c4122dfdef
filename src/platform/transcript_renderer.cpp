/*
 * Writes host-mode screen text just before it is lost, and account lines in either mode, until
 * Finish writes what the host screen still holds and silences all later calls.
 */
#include "platform/transcript_renderer.h"

#include "platform/cp437.h"

namespace bf::platform {
namespace {

bool InHostMode(const Console& console) { return console.Mode() == TextMode::kHost; }

}  // namespace

void TranscriptRenderer::Losing(const Console& console, ScreenArea area, ScreenLoss loss) {
  if (finished_ || !InHostMode(console)) return;
  if (loss == ScreenLoss::kScrolledOut) {
    // Only the top row of the area is written here.
    output_.Write(console.RowText(area.top, area.left, area.right) + '\n');
    return;
  }
  output_.Write(console.ScreenText(area));
}

void TranscriptRenderer::AccountLine(const Console&, std::string_view line) {
  if (!finished_) output_.Write(Cp437ToUtf8(line) + '\n');
}

void TranscriptRenderer::Finish(const Console& console) {
  if (finished_) return;
  finished_ = true;
  if (InHostMode(console)) output_.Write(console.ScreenText());
}

}  // namespace bf::platform

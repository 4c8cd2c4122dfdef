#include "platform/transcript_renderer.h"

namespace bf::platform {

void TranscriptRenderer::Losing(const Console& console, ScreenArea area, ScreenLoss loss) {
  if (finished_) return;
  if (loss == ScreenLoss::kScrolledOut) {
    output_.Write(console.RowText(area.top, area.left, area.right) + '\n');
    return;
  }
  output_.Write(console.ScreenText(area));
}

void TranscriptRenderer::Finish(const Console& console) {
  if (finished_) return;
  finished_ = true;
  output_.Write(console.ScreenText());
}

}  // namespace bf::platform

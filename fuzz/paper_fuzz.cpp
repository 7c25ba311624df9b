// Any bytes on the emulated paper: the first three choose the form (lines,
// columns, plain or greenbar), the rest are printed. Every form handed out
// has the form's shape and at most eight strikes a cell, and the forms are
// drawn into a PDF that is thrown away, so the drawing sees them all.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/paper.h"
#include "platform/paper_pdf.h"

namespace {

class Check final : public paper::PageSink {
 public:
  Check(const paper::Settings& s, paper::PageSink* draw) : settings_(s), draw_(draw) {}
  void page(const paper::Page& page) override {
    if (page.lines() != settings_.lines || page.columns() != settings_.columns) std::abort();
    for (int line = 0; line < page.lines(); ++line) {
      const auto& layers = page.layers(line);
      if (layers.empty() || layers.size() > static_cast<std::size_t>(paper::kMaxStrikes)) std::abort();
      for (const auto& layer : layers) {
        if (layer.size() != static_cast<std::size_t>(settings_.columns)) std::abort();
      }
    }
    if (draw_) draw_->page(page);
  }

 private:
  paper::Settings settings_;
  paper::PageSink* draw_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  paper::Settings s;
  s.lines = paper::kMinLines + data[0] % (paper::kMaxLines - paper::kMinLines + 1);
  s.columns = paper::kMinColumns + data[1] % (paper::kMaxColumns - paper::kMinColumns + 1);
  s.form = data[2] & 1 ? paper::FormStyle::greenbar : paper::FormStyle::plain;
  s.paper = data[2] & 2 ? paper::PaperSize::letter : paper::PaperSize::a4;
  static const std::string font = paper::find_font();
  std::string error;
  std::unique_ptr<paper::PdfDocument> pdf;
  if (!font.empty()) pdf = paper::PdfDocument::open(s, font, [](std::string_view) { return true; }, error);
  Check check(s, pdf.get());
  paper::Paper p(s, check);
  p.feed(std::span<const std::uint8_t>(data + 3, size - 3));
  p.finish();
  if (pdf && !pdf->finish(error)) std::abort();
  return 0;
}

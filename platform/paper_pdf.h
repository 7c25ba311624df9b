// The emulated paper's pages as a PDF document, written out page by page as
// they come: real text in a monospaced font that has every code page 437
// character, so that a text extractor gives the printed lines back.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/paper.h"

namespace paper {

// The font the pages are set in, where Debian's fonts-dejavu-core puts it;
// empty when it is not there.
std::string find_font();

// cairo and FreeType, loaded once for the process (no other program loads
// them); false, with the reason in `error`, when they cannot be.
bool load_libraries(std::string& error);

class PdfDocument final : public PageSink {
 public:
  // Takes the document's bytes in order; false when they could not be
  // written (the document then fails).
  using Output = std::function<bool(std::string_view bytes)>;

  // nullptr, with `error` set, when the font cannot be loaded.
  static std::unique_ptr<PdfDocument> open(const Settings& settings, const std::string& font_path, Output output,
                                           std::string& error);
  ~PdfDocument() override;

  void page(const Page& page) override;
  // Completes the document (a document of no page gets one blank page, so
  // that it stays a document). False, with `error` set, when any of it
  // could not be made or written.
  bool finish(std::string& error);

  struct Impl;

 private:
  explicit PdfDocument(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace paper

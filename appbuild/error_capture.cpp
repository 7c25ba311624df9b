#include "appbuild/error_capture.h"

namespace appbuild {

ErrorCapture::~ErrorCapture() { end(); }

void ErrorCapture::start(const std::string& application_name) {
  path_ = application_name + ".qxz";
  saved_stderr_ = dos::duplicate_handle(dos::kStdErr);
  if (saved_stderr_ < 0) return;
  // Never a file that someone else made or can reach: he would read the
  // steps' errors and write into the error window, and a link would have
  // another file emptied and filled.
  std::string why;
  file_ = dos::OwnFile::create(path_, why);
  if (!file_) {
    dos::close_handle(saved_stderr_);
    saved_stderr_ = -1;
    dos::write_handle(dos::kStdErr, "Can't capture the steps' errors in " + path_ + ": " + why + "\n");
    return;
  }
  if (!dos::force_duplicate(file_->handle(), dos::kStdErr)) {
    file_->remove();
    file_.reset();
    dos::close_handle(saved_stderr_);
    saved_stderr_ = -1;
  }
}

void ErrorCapture::remove() {
  if (!file_) return;
  file_->remove();
  file_.reset();
}

std::unique_ptr<dos::File> ErrorCapture::read() const { return file_ ? file_->read("r") : nullptr; }

void ErrorCapture::copy_to_standard_error() const {
  const auto file = file_ ? file_->read("rb") : nullptr;
  if (!file) return;
  char buffer[4096];
  while (const std::size_t n = file->read(buffer, sizeof buffer)) dos::write_handle(dos::kStdErr, {buffer, n});
}

std::optional<std::uint32_t> ErrorCapture::size() const {
  if (!file_) return std::nullopt;
  return file_->size();
}

void ErrorCapture::end() {
  if (saved_stderr_ < 0) return;
  dos::force_duplicate(saved_stderr_, dos::kStdErr);
  // Handle 2 refers to the original again; the copy would only leak into
  // every later child and into studio.
  dos::close_handle(saved_stderr_);
  saved_stderr_ = -1;
}

}  // namespace appbuild

#include "appbuild/error_capture.h"

namespace appbuild {

ErrorCapture::~ErrorCapture() { end(); }

void ErrorCapture::start(const std::string& application_name) {
  path_ = application_name + ".qxz";
  saved_stderr_ = dos::duplicate_handle(dos::kStdErr);
  if (saved_stderr_ < 0) return;
  // Only a file of our own: a FIFO in its place would hold the start, a
  // link in its place would have another file emptied and filled.
  stream_ = dos::File::open_regular(path_, "w");
  if (!stream_) {
    dos::close_handle(saved_stderr_);
    saved_stderr_ = -1;
    return;
  }
  if (!dos::force_duplicate(stream_->handle(), dos::kStdErr)) {
    stream_.reset();
    dos::remove_file(path_);
    dos::close_handle(saved_stderr_);
    saved_stderr_ = -1;
    return;
  }
  set_up_ = true;
  // Killed on the way (the terminal closed, a TERM), appbuild leaves no
  // capture file behind either.
  dos::remove_if_ended_by_signal(path_);
}

void ErrorCapture::remove() {
  if (!set_up_) return;
  dos::remove_file(path_);  // a failure to remove is ignored
  dos::remove_if_ended_by_signal("");
  set_up_ = false;
}

void ErrorCapture::copy_to_standard_error() const {
  if (!set_up_) return;
  const auto file = dos::File::open_regular(path_, "rb");
  if (!file) return;
  char buffer[4096];
  while (const std::size_t n = file->read(buffer, sizeof buffer)) dos::write_handle(dos::kStdErr, {buffer, n});
}

std::optional<std::uint32_t> ErrorCapture::size() const {
  if (!set_up_) return std::nullopt;
  return dos::find_file_size(path_);
}

void ErrorCapture::end() {
  if (saved_stderr_ < 0) return;
  stream_.reset();
  dos::force_duplicate(saved_stderr_, dos::kStdErr);
  // Handle 2 refers to the original again; the copy would only leak into
  // every later child and into studio.
  dos::close_handle(saved_stderr_);
  saved_stderr_ = -1;
}

}  // namespace appbuild

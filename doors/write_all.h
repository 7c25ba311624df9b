// Writes that end only when every byte is out or the descriptor fails.
#pragma once

#include <string_view>

namespace doors {

// Writes all of `bytes` to `fd`, again after a signal interrupts a write and
// after a short write. False when a write fails or writes nothing (errno
// tells why; EIO for a write of nothing): what went out before stays out.
bool write_all(int fd, std::string_view bytes) noexcept;

}  // namespace doors

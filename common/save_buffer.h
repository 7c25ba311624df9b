// The window save buffer that a program hands the driver with 2Eh.
#pragma once

#include <cstddef>
#include <memory>

namespace common {

// width x height x 8 x factor bytes, the product taken in 16 bits as the
// driver's callers always did. It outlives every window the driver saves
// into it.
class SaveBuffer {
 public:
  SaveBuffer(unsigned width, unsigned height, unsigned factor);
  // The block was had and holds the area under a window of the size it was
  // made for: a product that wrapped in 16 bits, or one of zero (a factor
  // of 0), would leave the driver saving into a block too small for it.
  bool holds_window() const noexcept { return block_ && size_ != 0 && size_ == needed_; }
  bool ok() const noexcept { return block_ != nullptr; }  // a block was had, whatever its size
  void hand_over();  // 2Eh; only when ok()
  std::size_t size() const noexcept { return size_; }
  // The program needs the block no more. The driver still holds its address
  // (only a later 2Eh would take it back), so the memory itself stays until
  // the object goes: a stray window then writes into live memory, never into
  // freed memory.
  void release() noexcept { released_ = true; }
  bool released() const noexcept { return released_; }

 private:
  std::unique_ptr<std::byte[]> block_;
  std::size_t needed_ = 0;  // the product in full
  std::size_t size_ = 0;
  bool released_ = false;
};

}  // namespace common

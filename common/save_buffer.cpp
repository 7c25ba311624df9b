/*
 * Allocates the save buffer and gives the driver its raw address.
 */
#include "common/save_buffer.h"

#include <cstdint>

#include "common/screen_driver.h"
#include "platform/dos.h"

namespace common {

// 80 x 25 x 8 x 5 is 80000, which wraps to a size of 14464.
SaveBuffer::SaveBuffer(unsigned width, unsigned height, unsigned factor)
    : needed_(std::size_t{width} * height * 8u * factor), size_(static_cast<std::uint16_t>(width * height * 8u * factor)) {
  block_ = dos::far_alloc(size_);
}

void SaveBuffer::hand_over() {
  if (block_) drv::f2e_save_buffer({block_.get(), size_});
}

}  // namespace common

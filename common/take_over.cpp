/*
 * Starts or stops the driver's screen, making no driver call at all for a spawned program.
 */
#include "common/take_over.h"

#include "common/screen_driver.h"

namespace common {

void take_over_screen(bool spawned, bool with_79) {
  if (spawned) return;
  drv::f07_start();
  drv::f03_startup();
  if (with_79) drv::f79();
}

void hand_back_screen(bool spawned) {
  if (!spawned) drv::f09_stop();
}

}  // namespace common

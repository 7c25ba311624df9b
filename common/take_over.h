// Taking the driver's screen over at start and handing it back at the end.
#pragma once

namespace common {

// Not spawned: 07h, 03h with AL = 0, and 79h unless `with_79` is false.
void take_over_screen(bool spawned, bool with_79 = true);

// Not spawned: 09h. Spawned: nothing (the caller ends with its exit code).
void hand_back_screen(bool spawned);

}  // namespace common

// Hosts with no start of their own: the portable one.
#include "doors/spawn.h"

namespace doors {

pid_t spawn(const SpawnRequest& request) noexcept { return spawn_portable(request); }

void testing_start_way(StartWay) noexcept {}

int child_descriptor(pid_t) noexcept { return -1; }

}  // namespace doors

// The one file of the program's own that must not outlive it (the host can
// end a program with SIGTERM or SIGHUP, or the person with Ctrl-C, where DOS
// never did; and a headless run whose input is used up ends by exit() from
// inside the driver, past every owner's destructor): it is removed when the
// program ends by SIGINT, SIGTERM or SIGHUP, or by exit(), with it still
// named. KILL alone leaves it.
#pragma once

#include <sys/types.h>

#include <string>

namespace dos::own_file_end {

// Installs the signal handlers and the exit action, once; call it before
// the file is made, so that nothing can end the program between the making
// and the arming unseen.
void prepare();

// `path`, while it names the file `device`/`inode`, is removed at such an
// end, in this process only (not in a child forked from it). Replaces the
// file armed before, if any.
void arm(const std::string& path, dev_t device, ino_t inode) noexcept;

// Nothing is removed any more.
void disarm() noexcept;

}  // namespace dos::own_file_end

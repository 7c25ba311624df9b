// Two users of the host for the tests of shared directories, made with
// useradd and removed with userdel (root only: ok() false, with the reason,
// elsewhere).
#pragma once

#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/run.h"

namespace faults {

struct User {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
};

class TwoUsers {
 public:
  TwoUsers() {
    if (::geteuid() != 0) {
      why_ = "only root can make users";
      return;
    }
    for (User* u : {&alice, &bob}) {
      u->name = std::string(u == &alice ? "qxa" : "qxb") + std::to_string(::getpid());
      const auto r = testsupport::run("/usr/sbin/useradd", {"-M", "-U", "-s", "/usr/sbin/nologin", u->name});
      const passwd* pw = r.exit_code == 0 ? ::getpwnam(u->name.c_str()) : nullptr;
      if (!pw) {
        why_ = "useradd " + u->name + " failed: " + r.err;
        return;
      }
      made_.push_back(u->name);
      u->uid = pw->pw_uid;
      u->gid = pw->pw_gid;
    }
  }
  ~TwoUsers() {
    for (const std::string& name : made_) testsupport::run("/usr/sbin/userdel", {name});
  }
  TwoUsers(const TwoUsers&) = delete;
  TwoUsers& operator=(const TwoUsers&) = delete;
  bool ok() const noexcept { return why_.empty(); }
  const std::string& why() const noexcept { return why_; }

  User alice, bob;
  const User root{"root", 0, 0};

 private:
  std::vector<std::string> made_;
  std::string why_;
};

}  // namespace faults

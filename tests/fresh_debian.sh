#!/bin/sh
# A newcomer's first hour, replayed in a fresh Debian: a minimal system with
# git and make only, the project cloned from this repository's HEAD, then
#   1. as a normal user: `make demo` must stop with the one line to run;
#   2. as root: `make demo` installs what it needs, builds and runs the demo;
#   3. as the normal user again: `make test` names the test packages;
#   4. as root: `make test` installs them and passes.
# Not part of `make test`: it needs root, Debian's package mirror and a good
# half hour. Run it as root, from anywhere:
#   tests/fresh_debian.sh [LOG]
# Settings: SUITE (bookworm), MIRROR (http://deb.debian.org/debian), JOBS (4),
# KEEP=1 keeps the system (its folder is printed) instead of removing it.
set -eu

suite=${SUITE:-bookworm}
mirror=${MIRROR:-http://deb.debian.org/debian}
jobs=${JOBS:-4}
source=$(cd "$(dirname "$0")/.." && pwd)
log=${1:-}

[ "$(id -u)" = 0 ] || { echo "fresh_debian: run as root (it builds a system with mmdebstrap and chroot)" >&2; exit 2; }
command -v mmdebstrap >/dev/null || { echo "fresh_debian: install the Debian package mmdebstrap" >&2; exit 2; }

if [ -n "$log" ]; then
  exec >"$log" 2>&1
fi

root=$(mktemp -d /var/tmp/fresh-debian.XXXXXX)
mounted=""
cleanup() {
  for m in $mounted; do umount -R -l "$root$m" 2>/dev/null || true; done
  if [ "${KEEP:-0}" = 1 ]; then
    echo "fresh_debian: the system stays in $root"
  else
    rm -rf --one-file-system "$root"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

step() { printf '\n==== %s: %s\n' "$(date -u +%H:%M:%S)" "$*"; }

step "a minimal $suite with git and make in $root"
mmdebstrap --variant=minbase --include=git,make,ca-certificates "$suite" "$root" "$mirror"
cp /etc/resolv.conf "$root/etc/resolv.conf"
# The tests need /proc (a program finds itself there), /dev/pts (tmux) and /dev/shm.
mount -t proc proc "$root/proc" && mounted="/proc"
mount -t sysfs sysfs "$root/sys" && mounted="/sys $mounted"
mount --rbind /dev "$root/dev" && mount --make-rslave "$root/dev" && mounted="/dev $mounted"

step "a normal user and two clones of $(git -C "$source" rev-parse --short HEAD)"
chroot "$root" useradd --create-home --shell /bin/sh newcomer
git clone --quiet --no-local "$source" "$root/home/newcomer/repo"
git clone --quiet --no-local "$source" "$root/root/repo"
chroot "$root" chown -R newcomer:newcomer /home/newcomer/repo

# A clean environment, as a login would give; no terminal, no CI marker.
as_user() {
  chroot --userspec=newcomer:newcomer "$root" env -i HOME=/home/newcomer USER=newcomer \
    PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 sh -c "cd ~/repo && $1" </dev/null
}
as_root() {
  chroot "$root" env -i HOME=/root USER=root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 sh -c "cd /root/repo && $1" </dev/null
}

expect_line() {  # what: the user's make must stop, naming packages to install
  out=$(as_user "make $1 JOBS=$jobs" 2>&1) && { echo "$out"; echo "FAIL: make $1 ran as a normal user without packages"; exit 1; }
  echo "$out"
  echo "$out" | grep -q "apt-get install" || { echo "FAIL: make $1 printed no apt-get line"; exit 1; }
}

step "as newcomer: make demo (must print the line to run)"
expect_line demo

step "as root: make demo"
as_root "make demo JOBS=$jobs"

step "as newcomer: make test (must print the line for the test packages)"
expect_line test

step "as root: make test"
as_root "make test JOBS=$jobs"

step "done: every step held"

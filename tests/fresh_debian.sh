#!/bin/sh
# A newcomer's first hour, replayed in a fresh Debian: a minimal system with
# git and make only, the project cloned from this repository's HEAD, then
#   1. as a normal user: `make demo` must stop with the one line to run;
#   2. as root: `make demo` installs what it needs, builds and runs the demo;
#   3. as the normal user again: `make test` names the test packages;
#   4. as root: `make test` installs them and passes;
#   5. as root: `make deb`; then, in a second minimal system, apt installs
#      the package with what it depends on, and a normal user runs the
#      installed suite from home: the example printed raw, as a PDF and as a
#      picture, the studio round trip headless, the window's library there.
# Not part of `make test`: it needs root, mmdebstrap (Debian package
# mmdebstrap, on the machine that runs this script, not in the systems it
# makes), Debian's package mirror and about 20 minutes. Run it as root, from
# anywhere:
#   tests/fresh_debian.sh [LOG]
# Settings: SUITE (bookworm), MIRROR (http://deb.debian.org/debian), JOBS (4),
# KEEP=1 keeps the systems (their folders are printed) instead of removing them.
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

roots=""
mounted=""
cleanup() {
  for m in $mounted; do umount -R -l "$m" 2>/dev/null || true; done
  for r in $roots; do
    if [ "${KEEP:-0}" = 1 ]; then
      echo "fresh_debian: the system stays in $r"
    else
      rm -rf --one-file-system "$r"
    fi
  done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

step() { printf '\n==== %s: %s\n' "$(date -u +%H:%M:%S)" "$*"; }

# A minimal system with the given packages, its name in $made; /proc (a
# program finds itself there), /dev (/dev/pts for tmux, /dev/shm) and /sys
# mounted, and a normal user.
new_system() {
  made=$(mktemp -d /var/tmp/fresh-debian.XXXXXX)
  roots="$roots $made"
  mmdebstrap --variant=minbase --include="$1" "$suite" "$made" "$mirror"
  cp /etc/resolv.conf "$made/etc/resolv.conf"
  mount -t proc proc "$made/proc" && mounted="$made/proc $mounted"
  mount -t sysfs sysfs "$made/sys" && mounted="$made/sys $mounted"
  mount --rbind /dev "$made/dev" && mount --make-rslave "$made/dev" && mounted="$made/dev $mounted"
  chroot "$made" useradd --create-home --shell /bin/sh newcomer
}

step "a minimal $suite with git and make"
new_system git,make,ca-certificates
root=$made

step "two clones of $(git -C "$source" rev-parse --short HEAD) in $root"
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

step "as root: make deb"
as_root "make deb JOBS=$jobs"
deb=$(ls "$root"/root/repo/build-demo/*.deb)

step "a second minimal $suite: the package installed by apt, with what it depends on"
new_system ca-certificates
system=$made
cp "$deb" "$system/tmp/"
chroot "$system" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
  sh -c "apt-get update -qq && apt-get install -y -qq /tmp/$(basename "$deb")" </dev/null
chroot "$system" dpkg-query -W -f='${Depends}\n' authoring-tools

step "as newcomer, at home: the installed suite"
as_user_installed() {
  chroot --userspec=newcomer:newcomer "$system" env -i HOME=/home/newcomer USER=newcomer \
    PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 sh -c "cd ~ && $1" </dev/null
}
as_user_installed '
  set -e
  appfiles make /usr/share/doc/authoring-tools/examples/demo.txt DEMO
  VSCREEN_MODE=headless PRN=DEMO.prn treeprt DEMO
  VSCREEN_MODE=headless PRN=pdf:DEMO.pdf VSCREEN_PNG=DEMO.png treeprt DEMO >/dev/null
  test "$(head -c 5 DEMO.pdf)" = "%PDF-" || { echo "FAIL: DEMO.pdf is no PDF"; exit 1; }
  test "$(head -c 4 DEMO.png | tail -c 3)" = PNG || { echo "FAIL: DEMO.png is no PNG"; exit 1; }
  printf "key 103 34\nkey 9 15\nkey 9 15\nkey 13 28\nkey 113 16\n" >generate.script
  VSCREEN_MODE=headless VSCREEN_SCRIPT=generate.script STANDIN_LOG=standin.log /usr/lib/authoring-tools/studio DEMO
  test "$(wc -l <standin.log)" = 5 || { cat standin.log; echo "FAIL: the round trip did not run"; exit 1; }
  cmp DEMO.qxg /usr/lib/authoring-tools/dispset.cfg || { echo "FAIL: DEMO.qxg is not the installed defaults"; exit 1; }
  # No display here: the window cannot open, but SDL2 must load.
  if VSCREEN_MODE=window treeprt DEMO 2>window.err; then echo "FAIL: a window without a display"; exit 1; fi
  grep -q "cannot open a window" window.err || { cat window.err; echo "FAIL: the window library"; exit 1; }
  echo "printed $(grep -c "^Page " DEMO.prn) page(s) raw, $(wc -c <DEMO.pdf) bytes of PDF, $(wc -c <DEMO.png) bytes of picture; the round trip: $(tr "\n" ";" <standin.log)"
'

step "done: every step held"

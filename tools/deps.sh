#!/bin/sh
# The one list of Debian packages this project needs, by what is to be done:
#   tools/deps.sh demo   what building and running the programs needs
#   tools/deps.sh test   that, plus what the tests, sanitizers and fuzzing need
# Missing packages are installed when run as root; otherwise the script stops
# with the one apt-get line to run. Used by .ci/run and by the make targets.
set -eu

# demo: building and running the programs, make install and make deb (whose
# scan for the libraries the package depends on needs `file`); SDL2 for the
# window, console-setup-linux for its 8 x 8 font; libcairo2-dev, pkg-config
# and fonts-dejavu-core for the PDF paper (PRN=pdf:...). test: GoogleTest,
# clang for the fuzz targets, tmux for the terminal tests, xvfb, xdotool and
# imagemagick for the window tests, groff-base for the manual pages' check,
# poppler-utils to read the PDF pages back, lintian to check the Debian
# package. enscript and ghostscript are only the PDF benchmark's peer
# (bench/paper.sh checks for them itself).
demo_packages="build-essential cmake file pkg-config libpng-dev zlib1g-dev libncurses-dev libsdl2-dev console-setup-linux libcairo2-dev fonts-dejavu-core"
test_packages="$demo_packages libgtest-dev libgmock-dev tmux clang groff-base xvfb xdotool imagemagick poppler-utils lintian"

case "${1:-test}" in
  demo) wanted=$demo_packages ;;
  test) wanted=$test_packages ;;
  *) echo "usage: $0 demo|test" >&2; exit 2 ;;
esac

have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "deps: not a Debian system; make sure these are installed: $wanted" >&2
  exit 0
fi

need=""
for pkg in $wanted; do
  have_pkg "$pkg" || need="$need $pkg"
done
[ -z "$need" ] && exit 0

if [ "$(id -u)" = 0 ]; then
  echo "deps: installing:$need"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $need
else
  # The line to paste: through sudo where there is one, else through su.
  if command -v sudo >/dev/null 2>&1; then
    line="sudo apt-get install$need"
  else
    line="su -c 'apt-get install$need'"
  fi
  echo "deps: missing Debian packages; run this line, then the make command again:" >&2
  echo "  $line" >&2
  exit 1
fi

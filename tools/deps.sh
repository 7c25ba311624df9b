#!/bin/sh
# The one list of Debian packages this project needs, by what is to be done:
#   tools/deps.sh demo   what building and running the programs needs
#   tools/deps.sh test   that, plus what the tests, sanitizers and fuzzing need
# Missing packages are installed when run as root; otherwise the script stops
# with the one apt-get line to run. Used by .ci/run and by the make targets.
set -eu

# libcairo2-dev, pkg-config and fonts-dejavu-core: the PDF paper (PRN=pdf:...);
# poppler-utils: the tests read the PDF pages back. enscript and ghostscript
# are only the PDF benchmark's peer (bench/paper.sh checks for them itself).
demo_packages="build-essential cmake pkg-config libpng-dev libncurses-dev libcairo2-dev fonts-dejavu-core"
test_packages="$demo_packages libgtest-dev libgmock-dev libbenchmark-dev tmux clang poppler-utils"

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
  echo "installing:$need"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $need
else
  echo "missing Debian packages; run:" >&2
  echo "  sudo apt-get install$need" >&2
  exit 1
fi

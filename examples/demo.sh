#!/bin/sh
# The main job on the example application: its hierarchy report, printed
# through the printer stand-in into a file under the build folder.
set -eu
build=${1:-build}
echo "The programs are built in $build/bin:"
ls "$build/bin"

#!/usr/bin/env bash
# Builds and runs the lane: in its window where there is a display, otherwise the development
# server on 127.0.0.1, whose address (with its token) is printed for a browser on this machine.
set -euo pipefail
cd "$(dirname "$0")/.."
# Only the lane is built: the tests and the benchmarks are built by the commands that run them.
scripts/setup.sh varnetica-pos
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/src/varnetica-pos "$@"
fi
echo "no display: starting the development server (open the printed address in a browser)"
# Given by the caller already, it is not given again: the lane refuses an option given twice.
for arg in "$@"; do
  [ "$arg" != --dev-server ] || exec build/src/varnetica-pos "$@"
done
exec build/src/varnetica-pos --dev-server "$@"

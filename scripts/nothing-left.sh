# Sourced by the test scripts. nothing_left FOLDER WHO fails, naming what is there, when tests
# left anything in their temporary folder: either a test that does not tidy up after itself or a
# file the lane itself would leave in a real TMPDIR.
nothing_left() {
  local left
  left=$(find "$1" -mindepth 1 -maxdepth 1) || return
  [ -z "$left" ] || { printf 'left behind by %s:\n%s\n' "$2" "$left"; return 1; }
}

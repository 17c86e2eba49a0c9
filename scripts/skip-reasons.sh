# Sourced by the test scripts. skip_reasons FILE prints, from the output of GoogleTest runs (the
# host tests' own, or ctest's log of them), each test that skipped itself and the reason it gave,
# which ctest shows only as "Skipped" and a run's summary only counts.
skip_reasons() {
  awk '
    / Skipped$/ { reason = ""; reading = 1; next }
    # The reason is what follows, up to the next line of the runner. Log lines of the host, which
    # go to standard error and may fall in between, are no part of it.
    reading && /^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9].* \[[A-Z]+\] / { next }
    reading && !/^\[/ { reason = reason (reason == "" ? "" : " ") $0; next }
    { reading = 0 }
    /^\[  SKIPPED \] .* \([0-9]+ ms\)$/ && reason != "" {
      name = $0
      sub(/^\[  SKIPPED \] /, "", name)
      sub(/ \([0-9]+ ms\)$/, "", name)
      print "skipped: " name ": " reason
      reason = ""
    }
  ' "$1"
}

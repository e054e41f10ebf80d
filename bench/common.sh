# Sourced by the comparison scripts: the orvex binary to measure, the one
# given (as an absolute path) or the tree's own release or ci build (empty
# when there is none).
orvex_binary() {
  local given=${1:-} here
  # Made absolute: the runs change folder.
  if [[ -n "$given" ]]; then realpath -m "$given"; return; fi
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  for c in "$here/build/release/bin/orvex" "$here/build/ci/bin/orvex"; do
    if [[ -x "$c" ]]; then echo "$c"; return; fi
  done
}

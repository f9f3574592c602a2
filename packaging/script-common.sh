# What the packaging scripts share, sourced at their start: strict mode,
# one line for a failure, named after the script, and a check that the
# tools a script runs are installed.
set -euo pipefail

fail() {
  echo "$(basename "$0" .sh): $*" >&2
  exit 1
}

require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || fail "$tool is not installed: run cmake/install-deps.sh"
  done
}

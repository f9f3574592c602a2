# Sourced by the packaging tests, each run as TEST.sh BUILD SOURCE VERSION:
# sets build, source and version, a throw-away folder work (removed on
# exit), and fail, which names the test in its one line.
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $(basename "$0") BUILD SOURCE VERSION" >&2; exit 2; }
build=$1 source=$2 version=$3

fail() {
  echo "$(basename "$0" .sh): $*" >&2
  exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

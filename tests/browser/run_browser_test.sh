#!/usr/bin/env bash
# Runs one browser test script, or skips (77) with the reason on the last
# line when what it needs is not installed.
#   run_browser_test.sh SCRIPT ARGS...
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
node=${VAMBRIX_NODE:-node}
if [ -z "$node" ] || ! command -v "$node" >/dev/null 2>&1; then
  echo "no node on this machine (cmake/install-deps.sh installs nodejs)"
  exit 77
fi
if [ ! -x /usr/bin/chromium ]; then
  echo "no /usr/bin/chromium (cmake/install-deps.sh installs chromium)"
  exit 77
fi
if [ ! -d "$here/node_modules/playwright-core" ]; then
  echo "no playwright-core in tests/browser/node_modules (cmake/install-deps.sh runs npm ci)"
  exit 77
fi
exec "$node" "$@"

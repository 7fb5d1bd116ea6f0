#!/usr/bin/env bash
# Installs what is missing, builds the release tree and starts the main program.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/install-deps.sh"
bash "$here/scripts/build.sh" "$here/build" -DCMAKE_BUILD_TYPE=Release -DWARDEN_TESTS=OFF -DWARDEN_BENCH=OFF
bin="$here/build/bin"
# The disk daemon stands in for the virtual-disk driver; start it unless it runs.
if [ -x "$bin/tessarind" ] && ! "$bin/tessarind" --status >/dev/null 2>&1; then
  "$bin/tessarind" --daemon
fi
exec "$bin/Sablewarden" "$@"

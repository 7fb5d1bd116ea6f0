#!/usr/bin/env bash
# Installs what is missing, builds the release tree and starts the main program.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
# The program has windows: without a display Qt would only abort with its own message.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "Sablewarden needs a graphical session: neither DISPLAY nor WAYLAND_DISPLAY is set." >&2
  echo "Run scripts/run.sh from a desktop session (or over ssh -X); scripts/test.sh runs headless." >&2
  exit 1
fi
bash "$here/scripts/install-deps.sh"
bash "$here/scripts/build.sh" "$here/build" -DCMAKE_BUILD_TYPE=Release -DWARDEN_TESTS=OFF -DWARDEN_BENCH=OFF
bin="$here/build/bin"
# The disk daemon stands in for the virtual-disk driver; start it unless it runs.
if [ -x "$bin/tessarind" ] && ! "$bin/tessarind" --status >/dev/null 2>&1; then
  "$bin/tessarind" --daemon
fi
exec "$bin/Sablewarden" "$@"

#!/bin/sh
# Installs the suite for the current user: the programs stay in the folder this script was
# extracted into (the folder the user chose); menu entries are added under
# $XDG_DATA_HOME/applications (default ~/.local/share/applications).
set -eu

here=$(CDPATH= cd -- "$(dirname -- "$0")" && pwd)
# The installer's own temporary folders ("installer-XXXXXX") are removed when it ends;
# programs left there would vanish with them.
case "$here" in
  */installer-??????|*/installer-??????/*)
    echo "install.sh: choose a folder of your own to install into, not the temporary folder" >&2
    exit 2 ;;
esac

apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p -- "$apps"

for p in Sablewarden Flingseal tessarind; do
  [ -f "$here/$p" ] && chmod u+x "$here/$p"
done

# A path quoted for the Exec key of a desktop entry.
exec_quote() {
  printf '"%s"' "$(printf '%s' "$1" | sed -e 's/[\\"`$]/\\\\&/g')"
}

entry() {  # name, comment, program
  [ -f "$here/$3" ] || return 0
  tmp="$apps/.sablewarden-$3.desktop.$$"
  {
    echo "[Desktop Entry]"
    echo "Type=Application"
    echo "Name=$1"
    echo "Comment=$2"
    echo "Exec=$(exec_quote "$here/$3")"
    echo "Path=$here"
    echo "Terminal=false"
    echo "Categories=Utility;Security;"
  } > "$tmp"
  mv -f -- "$tmp" "$apps/sablewarden-$3.desktop"
}

entry "Sablewarden" "Verschlüsselte Laufwerke und Dateien" Sablewarden
entry "Flingseal" "Dateien ver- und entschlüsseln" Flingseal

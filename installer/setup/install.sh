#!/bin/sh
# Installs the suite for the current user: the programs stay in the folder this script was
# extracted into (the folder the user chose); menu entries are added under
# $XDG_DATA_HOME/applications (default ~/.local/share/applications). When everything is in
# place the script removes itself from that folder.
set -eu

here=$(CDPATH= cd -- "$(dirname -- "$0")" && pwd)
# The installer's own temporary folders ("installer-XXXXXX") are removed when it ends;
# programs left there would vanish with them.
case "$here" in
  */installer-??????|*/installer-??????/*)
    echo "install.sh: choose a folder of your own to install into, not the temporary folder $here" >&2
    exit 2 ;;
esac

apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
if ! mkdir -p -- "$apps" 2>/dev/null || [ ! -w "$apps" ]; then
  echo "install.sh: the folder for menu entries $apps cannot be written" >&2
  exit 1
fi

for p in Sablewarden Flingseal tessarind; do
  [ -f "$here/$p" ] && chmod u+x "$here/$p"
done

# A path quoted for the Exec key of a desktop entry.
exec_quote() {
  printf '"%s"' "$(printf '%s' "$1" | sed -e 's/[\\"`$]/\\\\&/g')"
}
# A text as the value of a desktop entry's string key (a backslash is written doubled).
value_quote() {
  printf '%s' "$1" | sed -e 's/\\/\\\\/g'
}

entry() {  # name, comment, program[, the types of files it opens]
  [ -f "$here/$3" ] || return 0
  tmp="$apps/.sablewarden-$3.desktop.$$"
  {
    echo "[Desktop Entry]"
    echo "Type=Application"
    echo "Name=$1"
    echo "Comment=$2"
    if [ -n "${4-}" ]; then
      # It works on the files and folders it is given; started without any it ends at
      # once, so it is offered for files and folders rather than in the menu.
      echo "Exec=$(exec_quote "$here/$3") %F"
      echo "MimeType=$4"
      echo "NoDisplay=true"
    else
      echo "Exec=$(exec_quote "$here/$3")"
    fi
    if [ -f "$here/Icons/$3.svg" ]; then
      echo "Icon=$(value_quote "$here/Icons/$3.svg")"
    fi
    echo "Path=$(value_quote "$here")"
    echo "Terminal=false"
    echo "Categories=Utility;Security;"
  } > "$tmp"
  mv -f -- "$tmp" "$apps/sablewarden-$3.desktop"
}

entry "Sablewarden" "Verschlüsselte Laufwerke und Dateien" Sablewarden
entry "Flingseal" "Dateien ver- und entschlüsseln" Flingseal \
  "application/octet-stream;inode/directory;application/x-sablewarden-crypted-file;"

# The desktop learns of the new entries where it keeps a cache of them.
if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database -q "$apps" 2>/dev/null || true
fi

# The suite is installed; this script has no further use in the program folder.
rm -f -- "$here/install.sh"

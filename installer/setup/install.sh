#!/bin/sh
# Installs the suite for the current user: the programs stay in the folder this script was
# extracted into (the folder the user chose); menu entries are added under
# $XDG_DATA_HOME/applications (default ~/.local/share/applications), and the drive service
# is started now and at every login. When everything is in place the script removes itself
# from that folder.
#
# The menu entry claims no folders and no file types. Flingseal gets no entry of its own:
# it encrypts (and with its profile may wipe) whatever it is given, so it must never be what
# a file manager opens a file or a folder with, and started from a menu it would have
# nothing to work on. It is used through the launcher that Sablewarden puts on the desktop
# when "Flingseal auf dem Desktop verwenden" is switched on in its settings.
#
# Its messages are German, the language of the installer that runs it and shows them.
set -eu

# A failure of its own, said in the installer's language; the script ends (exit code $2,
# default 1).
fail() {
  echo "install.sh: $1" >&2
  exit "${2:-1}"
}

here=$(CDPATH= cd -- "$(dirname -- "$0")" && pwd)
# The installer's own temporary folders ("installer-XXXXXX") are removed when it ends;
# programs left there would vanish with them.
case "$here" in
  */installer-??????|*/installer-??????/*)
    fail "Bitte wählen Sie einen eigenen Ordner für die Installation, nicht den temporären Ordner $here." 2 ;;
esac

apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
if ! mkdir -p -- "$apps" 2>/dev/null || [ ! -w "$apps" ]; then
  fail "In den Ordner für die Menüeinträge $apps kann nicht geschrieben werden."
fi

for p in Sablewarden Flingseal tessarind; do
  if [ -f "$here/$p" ] && ! chmod u+x -- "$here/$p" 2>/dev/null; then
    fail "Das Programm $here/$p kann nicht ausführbar gemacht werden."
  fi
done

# A path quoted for the Exec key of a desktop entry.
exec_quote() {
  printf '"%s"' "$(printf '%s' "$1" | sed -e 's/[\\"`$]/\\\\&/g')"
}
# A text as the value of a desktop entry's string key (a backslash is written doubled).
value_quote() {
  printf '%s' "$1" | sed -e 's/\\/\\\\/g'
}

# Puts a desktop entry in place whole: its text (standard input) goes to a temporary file
# beside it, which then takes the entry's name.
put_entry() {  # the entry's path
  tmp="$(dirname -- "$1")/.$(basename -- "$1").$$"
  cat > "$tmp"
  mv -f -- "$tmp" "$1"
}

entry() {  # name, comment, program
  [ -f "$here/$3" ] || return 0
  {
    echo "[Desktop Entry]"
    echo "Type=Application"
    echo "Name=$1"
    echo "Comment=$2"
    echo "Exec=$(exec_quote "$here/$3")"
    if [ -f "$here/Icons/$3.svg" ]; then
      echo "Icon=$(value_quote "$here/Icons/$3.svg")"
    fi
    echo "Path=$(value_quote "$here")"
    echo "Terminal=false"
    echo "Categories=Utility;Security;"
  } | put_entry "$apps/sablewarden-$3.desktop"
}

entry "Sablewarden" "Verschlüsselte Laufwerke und Dateien" Sablewarden
# Earlier versions gave Flingseal a hidden entry that nothing offered; it goes.
rm -f -- "$apps/sablewarden-Flingseal.desktop"

# The drive service: the suite mounts images through it, so it runs whenever the user is
# logged in. The desktop starts it at every login (an autostart entry) and it is started
# now when none runs yet. A service that cannot start is no failure of the install: the
# programs say so when they start, and drives wait until it runs.
if [ -f "$here/tessarind" ]; then
  autostart="${XDG_CONFIG_HOME:-$HOME/.config}/autostart"
  if ! mkdir -p -- "$autostart" 2>/dev/null || [ ! -w "$autostart" ]; then
    fail "In den Ordner für den automatischen Start $autostart kann nicht geschrieben werden."
  fi
  {
    echo "[Desktop Entry]"
    echo "Type=Application"
    echo "Name=Sablewarden Laufwerksdienst"
    echo "Comment=Stellt die eingebundenen Laufwerke von Sablewarden bereit"
    echo "Exec=$(exec_quote "$here/tessarind") --daemon"
    echo "NoDisplay=true"
    echo "Terminal=false"
  } | put_entry "$autostart/sablewarden-tessarind.desktop"
  if ! "$here/tessarind" --status >/dev/null 2>&1; then
    "$here/tessarind" --daemon </dev/null >/dev/null 2>&1 ||
      echo "install.sh: Der Laufwerksdienst konnte jetzt nicht gestartet werden; er wird bei der nächsten Anmeldung gestartet." >&2
  fi
fi

# The desktop learns of the new entries where it keeps a cache of them.
if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database -q "$apps" 2>/dev/null || true
fi

# The suite is installed; this script has no further use in the program folder.
rm -f -- "$here/install.sh"

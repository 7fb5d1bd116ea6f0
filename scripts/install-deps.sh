#!/usr/bin/env bash
# Installs every Debian package the build, the programs and the tests need.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

PACKAGES=(
  # build
  cmake ninja-build g++ pkg-config git python3
  qt6-base-dev qt6-charts-dev qt6-image-formats-plugins libgl-dev
  qt6-translations-l10n  # Qt's own texts (text fields' menus, standard dialogs) in German
  libzip-dev zlib1g-dev libjpeg62-turbo-dev
  zip  # packs the installer's component archives
  libfuse3-dev fuse3 libblkid-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # tools the programs run
  dosfstools ntfs-3g
  # file-system drivers of the drives' folder views (ISO, FAT read only, FAT via udisks)
  fuseiso fusefat udisks2
  # test oracles only (never linked into a deliverable)
  libcrypto++-dev libssl-dev nettle-dev mtools xorriso
  unzip  # unzip -t and zipinfo check the archives hidden in pictures
  # file types and launcher entries: checked in the tests with the freedesktop tools
  desktop-file-utils xdg-utils shared-mime-info libfile-mimeinfo-perl
  # launchers started as the desktop starts them (gio launch)
  libglib2.0-bin
  # the fuzz build: clang 14 and its libFuzzer runtime
  clang libclang-rt-14-dev
  # benchmark peers only
  openssl libgcrypt20-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# The disk daemon mounts its device files with allow_root so that the setuid drivers
# (ntfs-3g) can read them; an unprivileged FUSE mount may ask for that only when
# /etc/fuse.conf says user_allow_other.
allow_other() {
  if [ -f /etc/fuse.conf ] && ! grep -qx 'user_allow_other' /etc/fuse.conf; then
    echo "install-deps: enabling user_allow_other in /etc/fuse.conf"
    if grep -qx '#user_allow_other' /etc/fuse.conf; then
      $SUDO sed -i 's/^#user_allow_other$/user_allow_other/' /etc/fuse.conf
    else
      echo 'user_allow_other' | $SUDO tee -a /etc/fuse.conf >/dev/null
    fi
  fi
}
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

if [ ${#missing[@]} -eq 0 ]; then
  allow_other
  echo "install-deps: all packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
allow_other

#!/usr/bin/env bash
# Installs every Debian package the build, the programs and the tests need.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

PACKAGES=(
  # build
  cmake ninja-build g++ pkg-config git python3
  qt6-base-dev qt6-charts-dev qt6-image-formats-plugins libgl-dev
  libzip-dev zlib1g-dev libjpeg62-turbo-dev
  zip  # packs the installer's component archives
  libfuse3-dev fuse3 libblkid-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # tools the programs run
  dosfstools ntfs-3g
  # test oracles only (never linked into a deliverable)
  libcrypto++-dev libssl-dev nettle-dev mtools xorriso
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

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"

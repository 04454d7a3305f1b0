#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Quorvane need.
# Only missing packages are installed; run as root (or through sudo).
set -euo pipefail

packages=(
    cmake ninja-build g++ ccache pkg-config
    qt6-base-dev qt6-serialport-dev qt6-svg-dev libqt6svg6
    libgtest-dev libgmock-dev libbenchmark-dev
    fonts-dejavu-core locales-all clang-format
    qt6-qpa-plugins xvfb xauth poppler-utils
    desktop-file-utils appstream lintian dpkg-dev file
    postgresql libqt6sql6-sqlite libqt6sql6-psql
    libsqlite3-dev
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Horvane need.
# Idempotent: asks apt only for what is missing, and refreshes the package lists
# only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev libqt6sql6-sqlite libsqlite3-dev qt6-serialport-dev qt6-multimedia-dev
  libqt6sql6-psql libpq-dev postgresql
  libgl-dev
  libxlsxwriter-dev
  espeak-ng libespeak-ng-dev
  libgtest-dev libgmock-dev
  fonts-wqy-microhei
  qt6-translations-l10n
  xvfb xauth
  unzip
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"

#!/usr/bin/env bash
# Installs the Debian packages pz80 builds and tests with, if any is missing.
set -euo pipefail
packages=(cmake g++ libgtest-dev qt6-base-dev fonts-dejavu-core z80asm)
# Manual pages, the Debian package (dpkg-shlibdeps) and the metainfo check.
packages+=(help2man dpkg-dev appstream)
# CP/M disc images: the CP/M tests put files on and take them off the discs.
packages+=(cpmtools)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"

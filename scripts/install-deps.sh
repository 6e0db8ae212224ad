#!/usr/bin/env bash
# Installs the Debian packages pz80 builds and tests with, if any is missing.
set -euo pipefail
packages=(cmake g++ libgtest-dev qt6-base-dev fonts-dejavu-core z80asm)
# The debug adapter's JSON; pasmo writes one of the list files the debugger reads.
packages+=(nlohmann-json3-dev pasmo)
# SDCC compiles the C example and the C debugger's test program (its Z80
# library comes in sdcc-libraries).
packages+=(sdcc sdcc-libraries)
# The debug adapter's session test is a client in Python.
packages+=(python3)
# The console's tests read pz80-run's screen with a terminal emulator.
packages+=(python3-pyte)
# Manual pages, the Debian package (dpkg-shlibdeps) and the metainfo check.
packages+=(help2man dpkg-dev appstream)
# The package's own checks: lintian, desktop-file-validate, and man to read the pages.
packages+=(lintian desktop-file-utils man-db)
# CP/M disc images: the CP/M tests put files on and take them off the discs.
packages+=(cpmtools)
# The profiler's files read back by the tools people read them with:
# valgrind's callgrind_annotate, and lcov's lcov and genhtml.
packages+=(valgrind lcov)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"

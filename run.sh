#!/usr/bin/env bash
# Builds the desktop program and starts it. Installs the Debian packages it needs first.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)" --target pz80 pz80-run
exec ./build/pz80 "$@"

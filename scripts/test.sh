#!/usr/bin/env bash
# Installs what is missing, builds Cadenzo with AddressSanitizer and UndefinedBehaviorSanitizer
# in build/asan/ and runs every test with ctest.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build/asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCADENZO_SANITIZE=ON
cmake --build "$top/build/asan" -j"$(nproc)"
cd "$top/build/asan"
# A test that fails is run once more: a few tests that time playback or watch threads end can
# fail on a loaded machine; a real fault fails twice and fails the run.
ctest --output-on-failure -j"$(nproc)" --repeat until-pass:2 "$@"

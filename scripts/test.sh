#!/usr/bin/env bash
# Installs what is missing, builds Cadenzo with AddressSanitizer and UndefinedBehaviorSanitizer
# in build/asan/ and runs every test with ctest.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build/asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCADENZO_SANITIZE=ON
cmake --build "$top/build/asan" -j"$(nproc)"
cd "$top/build/asan"
ctest --output-on-failure -j"$(nproc)" "$@"

#!/usr/bin/env bash
# Installs what is missing, builds Cadenzo (release) in build/ and starts it.
# Arguments are passed to the program.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCADENZO_TESTS=OFF
cmake --build "$top/build" -j"$(nproc)"
exec "$top/build/bin/cadenzo" "$@"

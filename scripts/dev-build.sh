#!/usr/bin/env bash
# Development build: configures BUILD_DIR (sanitizers on) when needed and builds the given
# ninja targets (all when none). Builds from several shells take turns through a lock, so
# two builds never share the machine's two cores.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:?usage: dev-build.sh BUILD_DIR [targets...]}
shift
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCADENZO_SANITIZE=ON ${CMAKE_EXTRA:-}
fi
exec flock /tmp/cadenzo-build.lock cmake --build "$dir" -j2 -- "$@"

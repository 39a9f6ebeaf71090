#!/usr/bin/env bash
# Builds the release tree and runs the benchmarks; each prints its figures and input size.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCADENZO_TESTS=OFF -DCADENZO_BENCH=ON
cmake --build "$top/build" -j"$(nproc)"
"$top/build/bench/startup_bench" "$top/build/bin/cadenzo" 10
"$top/build/bench/library_bench" 100000
"$top/build/bench/compact_bench" 100000
"$top/build/bench/reader_bench" 2000 500 "$top/build/bench-data"
"$top/build/bench/scan_bench" "$top/build/bin/cadenzo-cli" "$top/build/bench-data/scan" 10000
"$top/build/bench/tag_bench" 2000 "$top/build/bench-data"
"$top/build/bench/rename_bench" 10000
"$top/build/bench/folder_bench" 10000
"$top/build/bench/tree_bench" 100000
"$top/build/bench/tracklist_bench"
"$top/build/bench/gui_bench" 100000
"$top/build/bench/nowplaying_bench" 100000
"$top/build/bench/skin_bench" 3000 50
"$top/build/bench/query_bench" 100000
"$top/build/bench/m3u_bench" 10000
"$top/build/bench/playback_bench" "$top/build/bench-data" "$top/build/bin/plugins"
"$top/tests/support/with-pulse" "$top/build/bench/sound_bench" "$top/build/bench-data" "$top/build/bin/plugins"
"$top/build/bench/encode_bench"
"$top/build/bench/convert_bench" "$top/build/bin"
"$top/build/bench/analyze_bench" "$top/build/bin"
"$top/build/bench/burn_bench" "$top/build/bin"
"$top/build/bench/rip_bench" "$top/build/bench-data/rip"
"$top/build/bench/script_bench" 100000
"$top/build/bench/monitor_bench" 10000 20000

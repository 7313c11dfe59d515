#!/usr/bin/env bash
# Builds the bridge fuzzer with clang and runs it for a bounded time (default 30 s).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-30}"
if [ ! -f "$root/build/fuzz/build.ninja" ]; then
  cmake -S "$root/tests/fuzz" -B "$root/build/fuzz" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
fi
ninja -C "$root/build/fuzz" --quiet
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$root"/tests/fuzz/corpus/* "$work/"
"$root/build/fuzz/bridge_fuzz" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 \
  -max_len=4096 -print_final_stats=1 "$work" 2>&1 | tail -n 12

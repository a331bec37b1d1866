#!/usr/bin/env bash
# What `chiave esegui` adds over the request's own round trip (limit: 50 ms). Starts the
# stand-in relay and vault server on free ports in a throw-away folder, and prints the figures.
#   bench/chiave_esegui.sh [BUILD_DIR] [N]     (default build/, 30 runs each)
set -euo pipefail
radice=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$radice/build}" && pwd)
ninja -C "$build" -j2 bench_chiave_esegui chiave olmavanti-postino olmavanti-vault-prova >&2
exec "$build/bin/bench_chiave_esegui" "${2:-30}"

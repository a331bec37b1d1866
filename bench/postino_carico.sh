#!/usr/bin/env bash
# The relay under load, today's build against the relay of an earlier commit, in the same run,
# on 127.0.0.1 only. The earlier relay is built in a temporary worktree (ccache makes it cheap).
#   bench/postino_carico.sh BUILD [COMMIT]   (COMMIT: default the last commit of main before this branch;
#   the relay that kept its data in JSON files is 039f640)
set -euo pipefail
radice=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?uso: postino_carico.sh BUILD [COMMIT]}" && pwd)
commit=${2:-$(git -C "$radice" merge-base HEAD main)}
ninja -C "$build" -j2 olmavanti-postino bench_postino_carico >/dev/null

tmp=$(mktemp -d)
trap 'git -C "$radice" worktree remove --force "$tmp/albero" >/dev/null 2>&1 || true; rm -rf "$tmp"' EXIT
git -C "$radice" worktree add --detach "$tmp/albero" "$commit" >/dev/null 2>&1
CMAKE_CXX_COMPILER_LAUNCHER=ccache cmake -S "$tmp/albero" -B "$tmp/build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$tmp/build" -j2 olmavanti-postino >/dev/null

# Each measure runs on both relays back to back, so the two see the same load of the machine.
for misura in registro push; do
  for quale in prima dopo; do
    if [ "$quale" = prima ]; then prog="$tmp/build/bin/olmavanti-postino"; extra=();
    else prog="$build/bin/olmavanti-postino"; extra=(--richieste-al-minuto 100000); fi
    ("$build/bin/bench_postino_carico" "$prog" "$misura" "${extra[@]}" ||
      echo "{\"misura\":\"$misura\",\"errore\":true}") | sed "s/^{/{\"postino\":\"$quale\",/"
  done
done

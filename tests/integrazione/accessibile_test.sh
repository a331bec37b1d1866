#!/usr/bin/env bash
# Runs accessibile_test.py in a private D-Bus session with an unlocked Secret Service and a
# throw-away home: the application keeps its keys in the keyring.
#   accessibile_test.sh BIN_DIR SEED_FILE OUT_DIR
set -euo pipefail
qui=$(cd "$(dirname "$0")" && pwd)
casa=$(mktemp -d "${TMPDIR:-/tmp}/olmavanti-a11y.XXXXXX")
trap 'rm -rf "$casa"' EXIT
export HOME=$casa
export XDG_RUNTIME_DIR=$casa/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
dbus-run-session -- bash -c 'eval "$(printf "\n" | gnome-keyring-daemon --unlock --components=secrets)"
  exec /usr/bin/python3 "$0" "$@"' "$qui/accessibile_test.py" "$@"

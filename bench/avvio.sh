#!/usr/bin/env bash
# Cold start of the real application, from exec to its tray icon (hidden start, as at login) and
# to its window mapped on the X display (normal start), and its resident memory a few seconds later; first on
# a device without a group (empty ledger), then with a stored 10,000-entry ledger.
# Runs in a throw-away home with its own D-Bus session and Secret Service, a tray watcher on the
# bus and a virtual X display. Prints the median of RIPETI starts (default 5).
#   bench/avvio.sh [BUILD_DIR]       REGISTRO=10000 RIPETI=5
set -euo pipefail
radice=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-$radice/build}" && pwd)/bin
if [ -z "${OLMAVANTI_BANCO_DENTRO:-}" ]; then
  OLMAVANTI_BANCO_DENTRO=1 exec "$radice/scripts/con-portachiavi" "$0" "$@"
fi
REGISTRO=${REGISTRO:-10000}
RIPETI=${RIPETI:-5}
lavoro=$(mktemp -d)
figli=()
fine() {
  for p in "${figli[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$lavoro"
}
trap fine EXIT

exec 5>"$lavoro/display"
Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
figli+=($!)
exec 5>&-
for _ in $(seq 100); do [ -s "$lavoro/display" ] && break; sleep 0.05; done
export DISPLAY=:$(head -n1 "$lavoro/display") QT_QPA_PLATFORM=xcb
/usr/bin/python3 "$radice/tests/aiuto/vassoio_finto.py" >"$lavoro/vassoio.out" 2>&1 &
figli+=($!)
for _ in $(seq 100); do grep -q pronto "$lavoro/vassoio.out" && break; sleep 0.1; done

app=$XDG_DATA_HOME/olmavanti
ms() { echo $(( ($(date +%s%N) - $1) / 1000000 )); }
rss_mb() { awk '/^VmRSS/ {printf "%.0f", $2 / 1024}' "/proc/$1/status"; }
mediana() { tr ' ' '\n' | grep . | sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }

# Items registered with the tray watcher so far (it keeps those of ended processes).
elementi() {
  /usr/bin/python3 -c 'import dbus; print(len(dbus.SessionBus().get_object("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher").Elementi(dbus_interface="org.olmavanti.ProvaVassoio")))'
}

# One start: "ms rss" to the tray icon (hidden) or to the window shown.
una() {
  local modo=$1 t0 pid t rss prima finestra
  prima=$(elementi)
  t0=$(date +%s%N)
  if [ "$modo" = nascosta ]; then
    "$bin/olmavanti" --nascosta 2>>"$lavoro/app.err" &
    pid=$!
    /usr/bin/python3 - "$prima" <<'PY'
import dbus, sys, time
b = dbus.SessionBus().get_object("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher")
for _ in range(6000):
    if len(b.Elementi(dbus_interface="org.olmavanti.ProvaVassoio")) > int(sys.argv[1]):
        break
    time.sleep(0.005)
PY
  else
    "$bin/olmavanti" 2>>"$lavoro/app.err" &
    pid=$!
    for _ in $(seq 3000); do
      finestra=$(xwininfo -root -tree 2>/dev/null | awk '/\("olmavanti" "olmavanti"\)/ {print $1; exit}')
      [ -n "$finestra" ] && xwininfo -id "$finestra" 2>/dev/null | grep -q IsViewable && break
      sleep 0.01
    done
  fi
  t=$(ms "$t0")
  sleep 5
  rss=$(rss_mb "$pid")
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  echo "$t $rss"
}

misura() {
  local nome=$1 tempi_n="" rss_n="" tempi_f="" rss_f="" r
  for _ in $(seq "$RIPETI"); do
    r=$(una nascosta); tempi_n+="${r% *} "; rss_n+="${r#* } "
    r=$(una finestra); tempi_f+="${r% *} "; rss_f+="${r#* } "
  done
  printf '%-28s vassoio %5s ms  RSS %4s MB | finestra %5s ms  RSS %4s MB\n' "$nome" \
    "$(mediana <<<"$tempi_n")" "$(mediana <<<"$rss_n")" "$(mediana <<<"$tempi_f")" "$(mediana <<<"$rss_f")"
}

# A device without a group: its key is made by a first start, not measured.
una nascosta >/dev/null
misura "registro vuoto"

rm -rf "$app"
"$bin/scrivania_prepara" registro "$app" "$lavoro/postino" "$lavoro/chiave" "$REGISTRO" >/dev/null
"$bin/olmavanti-postino" --porta 47017 --dati "$lavoro/postino" >/dev/null 2>&1 &
figli+=($!)
misura "registro di $REGISTRO voci"

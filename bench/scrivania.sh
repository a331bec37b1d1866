#!/usr/bin/env bash
# Measures the real application, started hidden as at login, on a device whose ledger holds
# 10,000 entries and whose vault holds 10,000 items:
#   - idle: CPU used over a minute with nothing happening (the relay's pings and nothing else),
#     and resident memory, from /proc;
#   - CPU per key request, from the relay's frame to the notification on the bus: the
#     application's own CPU time (/proc/PID/task/*/schedstat, in ns) over a batch of requests.
# Runs in a throw-away home with its own D-Bus session, Secret Service and a fake notification
# server.   bench/scrivania.sh [BUILD_DIR]   (default build/; `scripts/test` builds it)
set -euo pipefail
radice=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-$radice/build}" && pwd)/bin
if [ -z "${OLMAVANTI_BANCO_DENTRO:-}" ]; then
  OLMAVANTI_BANCO_DENTRO=1 exec "$radice/scripts/con-portachiavi" "$0" "$@"
fi

VOCI=${VOCI:-10000}
REGISTRO=${REGISTRO:-10000}
RICHIESTE=${RICHIESTE:-40}
OZIO=${OZIO:-60}
lavoro=$(mktemp -d)
figli=()
fine() { for p in "${figli[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$lavoro"; }
trap fine EXIT

echo "preparo: registro di $REGISTRO voci, vault di $VOCI voci" >&2
/usr/bin/python3 - "$lavoro/seme.json" "$VOCI" <<'PY'
import json, sys
n = int(sys.argv[2])
json.dump({
    "account": [{"email": "io@banco.test", "password": "una master password lunga", "iterazioni": 5000}],
    "organizzazioni": [{"nome": "Gruppo", "membri": ["io@banco.test"], "rsa": 4}],
    "raccolte": [{"nome": "web", "organizzazione": "Gruppo", "scrittura": ["io@banco.test"]}],
    "voci": [{"nome": "web/servizio-%d" % i, "raccolte": ["web"], "username": "u%d" % i,
              "password": "p%d" % i, "uri": "https://servizio-%d.test" % i} for i in range(n)],
}, open(sys.argv[1], "w"))
PY
app="$XDG_DATA_HOME/olmavanti"
"$bin/scrivania_prepara" registro "$app" "$lavoro/postino" "$lavoro/chiave" "$REGISTRO" >&2

porta() { # the first line "... http://127.0.0.1:PORT" or "porta PORT" of a child's output
  local f=$1; for _ in $(seq 200); do
    if grep -qE 'http://127.0.0.1:[0-9]+|^porta [0-9]+' "$f" 2>/dev/null; then
      grep -oE '127.0.0.1:[0-9]+|^porta [0-9]+' "$f" | head -1 | grep -oE '[0-9]+$'; return; fi
    sleep 0.1; done; echo "non parte: $f" >&2; cat "$f" >&2; exit 1; }
"$bin/olmavanti-postino" --porta 0 --dati "$lavoro/postino" >"$lavoro/postino.out" 2>"$lavoro/postino.err" &
figli+=($!)
"$bin/olmavanti-vault-prova" --porta 0 --dati "$lavoro/vault" --seme "$lavoro/seme.json" >"$lavoro/vault.out" 2>&1 &
figli+=($!)
postino="http://127.0.0.1:$(porta "$lavoro/postino.out")"
vault="http://127.0.0.1:$(porta "$lavoro/vault.out")"
echo "una master password lunga" | "$bin/scrivania_prepara" sblocca "$app" "$postino" "$vault" io@banco.test >&2
/usr/bin/python3 "$radice/tests/aiuto/notifiche_finte.py" >"$lavoro/notifiche.out" 2>&1 &
figli+=($!)
for _ in $(seq 100); do grep -q pronto "$lavoro/notifiche.out" && break; sleep 0.1; done

env ${AMBIENTE_APP:-} QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="olmavanti.misure.debug=true" ${LANCIA:-} \
  "$bin/olmavanti" --nascosta 2>"$lavoro/app.err" &
pid=$!
figli+=($pid)

# The main thread's CPU in ns (the event loop: every step of a request runs there), and the whole
# process's in clock ticks (threads that ended included).
cpu_ns() { local a; read -r a _ </proc/$pid/task/$pid/schedstat; echo "$a"; }
tic() { awk '{print $14 + $15}' /proc/$pid/stat; }
hz=$(getconf CLK_TCK)
rss_kb() { awk '/^VmRSS/ {print $2}' /proc/$pid/status; }
chiamate() { /usr/bin/python3 - <<'PY'
import dbus, json
b = dbus.SessionBus().get_object("org.freedesktop.Notifications", "/org/freedesktop/Notifications")
print(sum(1 for c in json.loads(b.Chiamate(dbus_interface="org.olmavanti.Prova")) if c["metodo"] == "Notify"))
PY
}

# Settled: start-up, ledger replay and vault sync done, connected to the relay.
echo "avvio dell'applicazione…" >&2
for _ in $(seq 300); do grep -q "olmavanti avviato" "$lavoro/app.err" && break; sleep 0.1; done
sleep 20
echo "ozio per $OZIO s…" >&2
c0=$(cpu_ns); rss_max=0
for _ in $(seq "$OZIO"); do r=$(rss_kb); [ "$r" -gt "$rss_max" ] && rss_max=$r; sleep 1; done
c1=$(cpu_ns)
ozio_ms=$(( (c1 - c0) / 1000000 ))

echo "$RICHIESTE richieste…" >&2
lotto() { # $1 requests for the items web/servizio-0 … -$((DISTINTE - 1)); waits for their notifications
  local p; p=$(chiamate)
  for i in $(seq "$1"); do
    "$bin/chiave" chiedi "web/servizio-$((i * 97 % DISTINTE))" --campi password --motivo banco \
      --postino "$postino" --cartella "$lavoro/chiave" --attesa 1 >/dev/null 2>&1 &
    figli+=($!)
    sleep 0.05
  done
  for _ in $(seq 200); do [ "$(( $(chiamate) - p ))" -ge "$1" ] && break; sleep 0.1; done
}
# The first request for an item also records, on disk, that its explanation was shown: that
# write is measured apart. Agents ask for the same items again and again.
DISTINTE=${DISTINTE:-20}
p0=$(cpu_ns); s0=$(date +%s%N)
lotto "$DISTINTE"
p1=$(cpu_ns); s1=$(date +%s%N)
# PROFILO=file records the batch with perf, for a look at where the time goes.
if [ -n "${PROFILO:-}" ]; then perf record -g -p "$pid" -o "$PROFILO" >/dev/null 2>&1 & perfpid=$!; sleep 1; fi
prima=$(chiamate)
righe=$(wc -l <"$lavoro/app.err")
c2=$(cpu_ns); t2=$(tic); s2=$(date +%s%N)
lotto "$RICHIESTE"
c3=$(cpu_ns); t3=$(tic); s3=$(date +%s%N)
if [ -n "${PROFILO:-}" ]; then kill -INT "$perfpid"; wait "$perfpid" || true; fi
mostrate=$(( $(chiamate) - prima ))
[ "$mostrate" -gt 0 ] || { echo "nessuna notifica" >&2; exit 1; }
# What the idle process would have used in the same time is not the requests' doing.
ozio_batch=$(( (c1 - c0) * (s3 - s2) / (OZIO * 1000000000) ))
filo_us=$(( (c3 - c2 - ozio_batch) / 1000 / mostrate ))
primo_us=$(( (p1 - p0 - (c1 - c0) * (s1 - s0) / (OZIO * 1000000000)) / 1000 / DISTINTE ))
processo_us=$(( (t3 - t2) * 1000000 / hz / mostrate ))

# The application's own measure of each request: main-thread CPU from the frame to the Notify call.
misure=$(tail -n +"$((righe + 1))" "$lavoro/app.err" | { grep -oE 'frame-notifica [^ ]+ [0-9]+' || true; } | awk '{print $3}' | sort -n)
n=$(echo "$misure" | grep -c . || true)
[ "$n" -gt 0 ] || { echo "nessuna misura" >&2; tail -5 "$lavoro/app.err" >&2; exit 1; }
mediana=$(echo "$misure" | sed -n "$(( (n + 1) / 2 ))p")
massimo=$(echo "$misure" | tail -1)
media=$(echo "$misure" | awk '{t += $1} END {printf "%d", t / NR}')

# A second start asks the running one to show its window: the screens' memory on top.
QT_QPA_PLATFORM=offscreen "$bin/olmavanti" >/dev/null 2>&1 || true
for _ in $(seq 100); do grep -q "finestra mostrata" "$lavoro/app.err" && break; sleep 0.1; done
sleep 5
rss_finestra=$(rss_kb)

echo "registro: $REGISTRO voci; vault: $VOCI voci"
echo "ozio: $ozio_ms ms di CPU in $OZIO s; memoria residente massima: $((rss_max / 1024)) MiB ($rss_max kB, nascosta), $((rss_finestra / 1024)) MiB con la finestra mostrata"
echo "prima richiesta di ciascuna di $DISTINTE voci (con la scrittura su disco): $primo_us µs nel filo principale"
echo "dal frame \"richiesta\" alla chiamata Notify (CPU del filo principale, $n richieste): mediana $((mediana / 1000)) µs, media $((media / 1000)) µs, massimo $((massimo / 1000)) µs"
echo "tutto il lavoro di una richiesta (anche storico e scadenze sul disco): $filo_us µs nel filo principale, $processo_us µs nell'intero processo (risoluzione $((1000 / hz)) ms sul lotto)"

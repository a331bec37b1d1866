#!/usr/bin/env bash
# scripts/run and scripts/con-portachiavi as a person uses them: started, stopped with SIGTERM,
# and nothing of theirs left running or lying in the temporary folder.
#   tests/tools/script_test.sh SOURCE_DIR BIN_DIR
set -euo pipefail
radice=$1
bin=$2
lavoro=$(mktemp -d)
trap 'rm -rf "$lavoro"' EXIT
mkdir -p "$lavoro/tmp" "$lavoro/casa"
sbaglio() { echo "FALLITO: $*" >&2; exit 1; }

discendenti() {
  local p
  for p in $(ps -o pid= --ppid "$1" 2>/dev/null); do
    echo "$p"
    discendenti "$p"
  done
}

# --- scripts/con-portachiavi: the command's exit code, its home and keyring daemon gone ---
set +e
TMPDIR=$lavoro/tmp "$radice/scripts/con-portachiavi" bash -c \
  'echo "$HOME" >"$0/casa.txt"; echo "${GNOME_KEYRING_PID:-}" >"$0/demone.txt"; exit 3' "$lavoro" \
  2>"$lavoro/portachiavi.err"
esito=$?
set -e
[ "$esito" -eq 3 ] || sbaglio "con-portachiavi ha reso $esito invece di 3"
[ -z "$(ls -A "$lavoro/tmp")" ] || sbaglio "con-portachiavi ha lasciato $(ls "$lavoro/tmp")"
demone=$(cat "$lavoro/demone.txt")
[ -n "$demone" ] || sbaglio "nessun portachiavi avviato"
for _ in $(seq 50); do kill -0 "$demone" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$demone" 2>/dev/null; then sbaglio "il portachiavi $demone è ancora vivo"; fi
if grep -q 'fd limit' "$lavoro/portachiavi.err"; then sbaglio "riga sul limite dei descrittori"; fi

# --- scripts/run: everything up, the next steps once, SIGTERM stops everything ---
for porta in 47017 47018; do
  if (exec 3<>"/dev/tcp/127.0.0.1/$porta") 2>/dev/null; then
    echo "porta $porta occupata: salto la prova di scripts/run" >&2
    exit 77
  fi
done
env -i PATH="$PATH" HOME="$lavoro/casa" TMPDIR="$lavoro/tmp" OLMAVANTI_RUN_BIN="$bin" \
  "$radice/scripts/run" --nascosta >"$lavoro/run.out" 2>"$lavoro/run.err" &
run=$!
for _ in $(seq 600); do
  grep -q 'Ctrl-C ferma tutto' "$lavoro/run.out" && break
  kill -0 "$run" 2>/dev/null || break
  sleep 0.1
done
grep -q 'Ctrl-C ferma tutto' "$lavoro/run.out" || { cat "$lavoro/run.err" >&2; sbaglio "scripts/run non è partito"; }
figli=$(discendenti "$run")
for nome in olmavanti-postino olmavanti-vault-prova olmavanti dbus-daemon gnome-keyring-daemon Xvfb \
  notification-daemon; do
  trovato=no
  for p in $figli; do [ "$(cat "/proc/$p/comm" 2>/dev/null)" = "${nome:0:15}" ] && trovato=si; done
  [ "$trovato" = si ] || sbaglio "scripts/run non ha avviato $nome"
done
# The notifications of its own session reach a service that shows them.
indirizzo=$(cat "$lavoro"/tmp/olmavanti-run.*/bus.indirizzo 2>/dev/null | head -n1)
DBUS_SESSION_BUS_ADDRESS=$indirizzo /usr/bin/python3 -c \
  'import dbus,sys; sys.exit(0 if dbus.SessionBus().name_has_owner("org.freedesktop.Notifications") else 1)' \
  || sbaglio "nessun servizio di notifiche nella sessione di scripts/run"
grep -q 'Lo schermo virtuale è :[0-9]' "$lavoro/run.out" || sbaglio "non dice quale schermo virtuale"
grep -q 'import -display :[0-9]* -window root' "$lavoro/run.out" || sbaglio "non dice come guardare lo schermo"
grep -q 'Crea il gruppo' "$lavoro/run.out" || sbaglio "manca «Crea il gruppo» per un dispositivo senza gruppo"
kill -TERM "$run"
for _ in $(seq 150); do kill -0 "$run" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$run" 2>/dev/null; then sbaglio "scripts/run non si ferma con SIGTERM"; fi
for p in $figli; do
  if kill -0 "$p" 2>/dev/null; then sbaglio "resta vivo $p ($(cat "/proc/$p/cmdline" 2>/dev/null | tr '\0' ' '))"; fi
done
[ -z "$(ls -A "$lavoro/tmp")" ] || sbaglio "scripts/run ha lasciato $(ls "$lavoro/tmp")"
[ "$(grep -c 'Ctrl-C ferma tutto' "$lavoro/run.out")" -eq 1 ] || sbaglio "i passi successivi stampati più volte"
grep -q 'io@olmavanti.test' "$lavoro/run.out" || sbaglio "manca l'account del vault"
grep -q 'chiave abbina' "$lavoro/run.out" || sbaglio "manca il comando per abbinare"
if grep -qi 'fd limit\|warning\|errore' "$lavoro/run.err"; then cat "$lavoro/run.err" >&2; sbaglio "righe allarmanti"; fi
# The data of the local group stay for the next run; the device's key was made.
[ -f "$lavoro/casa/.local/share/olmavanti/dispositivo_pub.json" ] || sbaglio "nessuna chiave del dispositivo"
echo "ok"

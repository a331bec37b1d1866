#!/usr/bin/env bash
# The installed tree as a Debian system receives it, checked by the desktop's own validators;
# the three .deb packages made by CPack, checked by lintian, installed by dpkg into an empty root
# and started from there; and the hardening of every binary they carry.
#   tests/tools/pacchetto_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
sorgenti=$2
lavoro=$(mktemp -d)
trap 'rm -rf "$lavoro"' EXIT
sbaglio() { echo "FALLITO: $*" >&2; exit 1; }

DESTDIR=$lavoro/radice cmake --install "$build" --prefix /usr >/dev/null
r=$lavoro/radice/usr
for f in bin/olmavanti bin/olmavanti-cli share/applications/olmavanti.desktop \
         share/icons/hicolor/scalable/apps/olmavanti.svg share/icons/hicolor/256x256/apps/olmavanti.png \
         share/metainfo/org.olmavanti.olmavanti.metainfo.xml share/polkit-1/actions/org.olmavanti.policy \
         share/doc/olmavanti/copyright; do
  [ -f "$r/$f" ] || sbaglio "manca /usr/$f"
done
[ -x "$r/bin/olmavanti" ] || sbaglio "olmavanti non è eseguibile"
identify -format '%wx%h' "$r/share/icons/hicolor/256x256/apps/olmavanti.png" | grep -qx 256x256 ||
  sbaglio "l'icona 256 non è di 256 px"

# Clean means silent: hints are reported too.
esito=$(desktop-file-validate "$r/share/applications/olmavanti.desktop" 2>&1) || sbaglio "$esito"
[ -z "$esito" ] || sbaglio "desktop-file-validate: $esito"
appstreamcli validate --no-net --explain "$r/share/metainfo/org.olmavanti.olmavanti.metainfo.xml" \
  >"$lavoro/appstream.txt" 2>&1 || { cat "$lavoro/appstream.txt" >&2; sbaglio "appstreamcli validate"; }
if grep -q '^[EW]:' "$lavoro/appstream.txt"; then cat "$lavoro/appstream.txt" >&2; sbaglio "appstreamcli: avvisi"; fi
grep -q 'Exec=olmavanti$' "$r/share/applications/olmavanti.desktop" || sbaglio "Exec"
grep -q '<launchable type="desktop-id">olmavanti.desktop</launchable>' \
  "$r/share/metainfo/org.olmavanti.olmavanti.metainfo.xml" || sbaglio "launchable"
/usr/bin/python3 -c 'import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])' \
  "$r/share/polkit-1/actions/org.olmavanti.policy" || sbaglio "la politica polkit non è XML"

# --- The packages ---
cpack --config "$build/CPackConfig.cmake" -B "$lavoro/deb" >"$lavoro/cpack.txt" 2>&1 ||
  { cat "$lavoro/cpack.txt" >&2; sbaglio "cpack"; }
pacchetti=(olmavanti olmavanti-postino olmavanti-chiave)
declare -A deb
for p in "${pacchetti[@]}"; do
  deb[$p]=$(ls "$lavoro"/deb/"${p}"_*.deb) || sbaglio "cpack non ha fatto $p"
done
[ "$(ls "$lavoro"/deb/*.deb | wc -l)" -eq 3 ] || sbaglio "pacchetti inattesi: $(ls "$lavoro"/deb)"

# lintian: no error and no warning; what is accepted stands, with its reason, in the package's
# override file (packaging/debian/).
lintian --fail-on error,warning --tag-display-limit 0 "${deb[@]}" >"$lavoro/lintian.txt" 2>&1 ||
  { cat "$lavoro/lintian.txt" >&2; sbaglio "lintian"; }

# Dependencies: what each package's binaries link against (dpkg-shlibdeps), and only that; the
# relay and the agents' tool do not pull in the screens.
dipendenze() { dpkg-deb -f "${deb[$1]}" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//'; }
richieste() {
  local p=$1
  shift
  for d in "$@"; do
    dipendenze "$p" | grep -Fxq "$d" || sbaglio "$p non dipende da $d: $(dpkg-deb -f "${deb[$p]}" Depends)"
  done
}
richieste olmavanti libc6 libqt6core6 libqt6network6 libqt6websockets6 libqt6dbus6 libqt6widgets6 libqt6qml6 \
  libqt6quick6 libsodium23 libssl3 libqt6keychain1 libstdc++6 qml6-module-qtquick-controls libsecret-1-0
richieste olmavanti-postino libc6 libstdc++6 libqt6core6 libqt6network6 libqt6httpserver6 libqt6websockets6 libsodium23
richieste olmavanti-chiave libc6 libstdc++6 libqt6core6 libqt6network6 libsodium23
for p in olmavanti-postino olmavanti-chiave; do
  if dipendenze "$p" | grep -E '^(qml6-|libqt6quick|libqt6widgets|libqt6keychain|libsecret)'; then
    sbaglio "$p dipende dalle schermate: $(dpkg-deb -f "${deb[$p]}" Depends)"
  fi
done
# No maintainer scripts: nothing here needs one (no library for the linker's cache, and the relay's
# service stays off until configured).
for p in "${pacchetti[@]}"; do
  if dpkg-deb --ctrl-tarfile "${deb[$p]}" | tar -t | grep -E '(preinst|postinst|prerm|postrm|triggers)$'; then
    sbaglio "$p ha script del manutentore"
  fi
done

# --- Installed by dpkg into an empty root ---
radice=$lavoro/installata
mkdir -p "$radice/var/lib/dpkg/info" "$radice/var/lib/dpkg/updates"
touch "$radice/var/lib/dpkg/status"
forza=(--force-depends)
[ "$(id -u)" -eq 0 ] || forza+=(--force-not-root)
dpkg --root="$radice" "${forza[@]}" --install "${deb[@]}" >"$lavoro/dpkg.txt" 2>&1 ||
  { cat "$lavoro/dpkg.txt" >&2; sbaglio "dpkg --install"; }
elenco() { dpkg-query --admindir="$radice/var/lib/dpkg" "$@"; }
for p in "${pacchetti[@]}"; do
  elenco -W -f='${Status}' "$p" | grep -qx 'install ok installed' || sbaglio "$p non risulta installato"
  for f in copyright changelog.Debian.gz; do
    [ -f "$radice/usr/share/doc/$p/$f" ] || sbaglio "$p: manca /usr/share/doc/$p/$f"
  done
done
for f in usr/bin/olmavanti usr/bin/olmavanti-cli usr/lib/olmavanti/olmavanti_schermi.so; do
  elenco -S "/$f" | grep -q '^olmavanti:' || sbaglio "/$f non è di olmavanti"
done
elenco -S /usr/bin/olmavanti-postino | grep -q '^olmavanti-postino:' || sbaglio "/usr/bin/olmavanti-postino"
elenco -S /usr/bin/chiave | grep -q '^olmavanti-chiave:' || sbaglio "/usr/bin/chiave"
# The relay's service and configuration (from the relay's sources, when they hold them): the
# configuration is a conffile, and nothing enables the service.
if [ -f "$sorgenti/tools/postino/postino.conf" ]; then
  elenco -W -f='${Conffiles}' olmavanti-postino | grep -q '^ /etc/olmavanti/postino.conf ' ||
    sbaglio "/etc/olmavanti/postino.conf non è un conffile"
  [ "$(stat -c %a "$radice/etc/olmavanti/postino.conf")" = 644 ] || sbaglio "permessi di postino.conf"
fi
if [ -f "$sorgenti/tools/postino/olmavanti-postino.service" ]; then
  [ -f "$radice/lib/systemd/system/olmavanti-postino.service" ] || sbaglio "manca l'unità systemd"
  [ -z "$(find "$radice/etc" -path '*systemd*' -name 'olmavanti-postino*' 2>/dev/null)" ] ||
    sbaglio "il servizio è abilitato all'installazione"
fi
# Every program has its manual page, and man reads it without a warning.
for b in "$radice"/usr/bin/*; do
  n=$(basename "$b")
  pagina=$radice/usr/share/man/man1/$n.1.gz
  [ -f "$pagina" ] || sbaglio "manca la pagina di manuale di $n"
  testo=$(LC_ALL=C MANWIDTH=80 man --warnings -l "$pagina" 2>"$lavoro/man.err")
  [ ! -s "$lavoro/man.err" ] || { cat "$lavoro/man.err" >&2; sbaglio "man -l $n: avvisi"; }
  grep -q "^NAME" <<<"$testo" && grep -Eq "^ *$n +- " <<<"$testo" || sbaglio "la pagina di $n non ha il suo nome"
done

# --- Started from the installed root ---
versione=$(dpkg-deb -f "${deb[olmavanti]}" Version)
versione=${versione%-*}
[ "$("$radice/usr/bin/olmavanti" --versione)" = "olmavanti $versione" ] || sbaglio "olmavanti --versione"
set +e
"$radice/usr/bin/olmavanti-cli" >/dev/null 2>"$lavoro/cli.err"
esito=$?
set -e
[ "$esito" -eq 2 ] && grep -q 'olmavanti-cli registro' "$lavoro/cli.err" || sbaglio "olmavanti-cli senza argomenti ($esito)"
# RFC 6238's SHA-1 vector: the secret "12345678901234567890" at T=59.
[ "$("$radice/usr/bin/olmavanti-cli" totp GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ --adesso 59)" = 287082 ] ||
  sbaglio "olmavanti-cli totp"
"$radice/usr/bin/olmavanti-postino" --help | grep -q 'uso: olmavanti-postino' || sbaglio "olmavanti-postino --help"
"$radice/usr/bin/chiave" --help | grep -q 'chiave chiedi' || sbaglio "chiave --help"
# The relay on a free port of 127.0.0.1 with a data folder of its own, asked for its base page.
"$radice/usr/bin/olmavanti-postino" --indirizzo 127.0.0.1 --porta 0 --dati "$lavoro/dati-postino" \
  >"$lavoro/postino.out" 2>"$lavoro/postino.err" &
postino=$!
trap 'kill "$postino" 2>/dev/null || true; rm -rf "$lavoro"' EXIT
indirizzo=
for _ in $(seq 100); do
  indirizzo=$(sed -n 's/.*in ascolto su \(http:\/\/127\.0\.0\.1:[0-9]*\).*/\1/p' "$lavoro/postino.out")
  [ -n "$indirizzo" ] && break
  kill -0 "$postino" 2>/dev/null || { cat "$lavoro/postino.err" >&2; sbaglio "il postino installato è uscito"; }
  sleep 0.1
done
[ -n "$indirizzo" ] || sbaglio "il postino installato non ascolta"
/usr/bin/python3 - "$indirizzo/" <<'PY' || sbaglio "GET / del postino installato"
import sys, urllib.request
with urllib.request.urlopen(sys.argv[1], timeout=10) as r:
    assert r.status == 200, r.status
    assert r.read().strip(), "pagina vuota"
PY
kill "$postino"
wait "$postino" || true

# --- Hardening of every binary the packages carry ---
# PIE, stack protector, _FORTIFY_SOURCE, RELRO and BIND_NOW. Control-flow protection is not asked:
# the C library's start files of Debian 12 lack the IBT/SHSTK marks, so no program linked here has them.
for f in "$radice"/usr/bin/* "$radice"/usr/lib/olmavanti/*.so; do
  hardening-check --nocfprotection "$f" >"$lavoro/indurimento.txt" 2>&1 ||
    { cat "$lavoro/indurimento.txt" >&2; sbaglio "hardening-check $f"; }
done

for p in "${pacchetti[@]}"; do
  echo "ok: $(basename "${deb[$p]}"), $(stat -c %s "${deb[$p]}") byte; lintian: $(grep -c "^[EWI]: $p:" "$lavoro/lintian.txt" || true) note"
done

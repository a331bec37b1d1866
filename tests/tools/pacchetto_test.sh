#!/usr/bin/env bash
# The installed tree as a Debian system receives it, checked by the desktop's own validators,
# and the .deb made by CPack with the dependencies of what the program links against.
#   tests/tools/pacchetto_test.sh BUILD_DIR
set -euo pipefail
build=$1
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

# The package: its dependencies come from the libraries the program links against.
cpack --config "$build/CPackConfig.cmake" -B "$lavoro/deb" >"$lavoro/cpack.txt" 2>&1 ||
  { cat "$lavoro/cpack.txt" >&2; sbaglio "cpack"; }
deb=$(ls "$lavoro"/deb/olmavanti_*.deb)
dipende=$(dpkg-deb -f "$deb" Depends)
for p in libc6 libqt6core6 libqt6network6 libqt6websockets6 libqt6dbus6 libqt6widgets6 libqt6qml6 \
         libqt6quick6 libsodium23 libssl3 libqt6keychain1 libstdc++6 qml6-module-qtquick-controls libsecret-1-0; do
  tr ',' '\n' <<<"$dipende" | sed 's/^ *//; s/ .*//' | grep -Fxq "$p" || sbaglio "il .deb non dipende da $p: $dipende"
done
dpkg-deb -c "$deb" >"$lavoro/contenuto.txt"
grep -q './usr/bin/olmavanti$' "$lavoro/contenuto.txt" || sbaglio "il .deb non contiene /usr/bin/olmavanti"
echo "ok: $(basename "$deb"), $(stat -c %s "$deb") byte"

#!/bin/sh
# The boundary between the executable and the screens' module, as the dynamic linker sees it:
# the module exports its entry point only, the executable exports of ours only what the module
# calls, and everything of ours the module calls is found in the executable. (The linker also
# exports the library templates that the shared libraries linked to the executable refer to;
# those are not ours and are left alone here.)
#   simboli_schermi_test.sh <bin folder>
set -eu
bin=$1
# Local symbols can sit in the dynamic table (the sanitizer build leaves one of the standard
# library's there) but no other object binds to them: they are not exports.
esporta() { nm -D --defined-only "$1" | awk '$2 !~ /^[bdgnprst]$/ {print $3}' | sed 's/@.*//' | sort -u; }
chiede() { nm -D --undefined-only "$1" | awk '{print $2}' | sed 's/@.*//' | sort -u; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
esporta "$bin/olmavanti_schermi.so" >"$tmp/modulo_esporta"
esporta "$bin/olmavanti" | grep 9olmavanti >"$tmp/eseguibile_esporta" || true
chiede "$bin/olmavanti_schermi.so" >"$tmp/modulo_chiede"
esito=0
if [ "$(cat "$tmp/modulo_esporta")" != olmavanti_preparaFinestra ]; then
  echo "il modulo esporta altro oltre al punto d'ingresso:"
  grep -v -x olmavanti_preparaFinestra "$tmp/modulo_esporta" | head -20
  esito=1
fi
if [ ! -s "$tmp/eseguibile_esporta" ]; then
  echo "l'eseguibile non esporta nulla: il modulo non troverebbe lo stato dell'applicazione"
  esito=1
fi
troppo=$(comm -23 "$tmp/eseguibile_esporta" "$tmp/modulo_chiede")
if [ -n "$troppo" ]; then
  echo "l'eseguibile esporta simboli che il modulo non usa:"
  echo "$troppo" | head -20
  esito=1
fi
mancano=$(grep 9olmavanti "$tmp/modulo_chiede" | comm -23 - "$tmp/eseguibile_esporta")
if [ -n "$mancano" ]; then
  echo "il modulo chiede simboli che l'eseguibile non esporta:"
  echo "$mancano" | head -20
  esito=1
fi
echo "eseguibile: $(wc -l <"$tmp/eseguibile_esporta") simboli nostri esportati; modulo: $(wc -l <"$tmp/modulo_esporta")"
exit $esito

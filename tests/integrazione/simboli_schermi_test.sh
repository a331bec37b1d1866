#!/bin/sh
# The boundary between the executable and the screens' module, as the dynamic linker sees it:
# the module exports its entry point only and leaves nothing of ours undefined, the executable
# exports nothing of ours, and the module holds no copy of what has state in the executable (the
# application state, the engine, the vault client, the notifications, the settable clock).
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
chiede "$bin/olmavanti_schermi.so" | grep 9olmavanti >"$tmp/modulo_chiede" || true
nm -C --defined-only "$bin/olmavanti_schermi.so" >"$tmp/modulo_tutti" 2>/dev/null || true
esito=0
if [ "$(cat "$tmp/modulo_esporta")" != olmavanti_preparaFinestra ]; then
  echo "il modulo esporta altro oltre al punto d'ingresso:"
  grep -v -x olmavanti_preparaFinestra "$tmp/modulo_esporta" | head -20
  esito=1
fi
if [ -s "$tmp/eseguibile_esporta" ]; then
  echo "l'eseguibile esporta simboli nostri:"
  c++filt <"$tmp/eseguibile_esporta" | head -20
  esito=1
fi
if [ -s "$tmp/modulo_chiede" ]; then
  echo "il modulo chiede all'eseguibile simboli nostri:"
  c++filt <"$tmp/modulo_chiede" | head -20
  esito=1
fi
# The full symbol table of the module: a copy of what has state would show here (a class's
# vtable, type or metaobject, the clock's source, the crypto library's one initialisation).
# Inline members that the compiler did not inline may show and are harmless.
if ! grep -q 'olmavanti::' "$tmp/modulo_tutti"; then
  echo "la tabella dei simboli del modulo è vuota (modulo spogliato?): non si può verificare"
  esito=1
fi
classi='olmavanti::(AppStato|Motore|Vault|Notifiche)'
doppi=$(grep -E "(vtable for|typeinfo for|typeinfo name for) $classi\$|$classi::staticMetaObject|olmavanti::Sodio::contesto|olmavanti::impostaFonteOra|fonteOra" \
  "$tmp/modulo_tutti" | head -20)
if [ -n "$doppi" ]; then
  echo "il modulo ha una sua copia di ciò che ha stato nell'eseguibile:"
  echo "$doppi"
  esito=1
fi
echo "eseguibile: $(wc -l <"$tmp/eseguibile_esporta") simboli nostri esportati; modulo: $(wc -l <"$tmp/modulo_esporta") esportati, $(wc -l <"$tmp/modulo_chiede") nostri chiesti"
exit $esito

# Shared by scripts/run and scripts/test (sourced): one line for each long step, nothing when a
# step has nothing to do. On a terminal ninja shows its own progress; elsewhere (CI) it prints
# one line per build step.

passo() { printf '== %s\n' "$*" >&2; }

# configura DIR [cmake options...]: configures a build tree, saying so when it is new.
configura() {
  local dir=$1
  shift
  if [ ! -f "$dir/build.ninja" ]; then
    passo "configuro $dir/ (CMake, la prima volta qualche decina di secondi)"
  fi
  local registro
  registro=$(mktemp)
  if ! cmake -S . -B "$dir" -G Ninja "$@" >"$registro" 2>&1; then
    cat "$registro" >&2
    rm -f "$registro"
    return 1
  fi
  rm -f "$registro"
}

# compila DIR [targets...]: builds with ninja's "[n/N]" line per step, introduced by one line
# saying what is built; nothing at all when everything is up to date.
compila() {
  local dir=$1
  shift
  ninja -C "$dir" "$@" | awk -v dir="$dir" '
    /^ninja: (Entering directory|no work to do)/ { next }
    /^\[0\/[0-9]+\] Re-checking globbed directories/ { next }
    !detto { printf "== compilo %s/\n", dir > "/dev/stderr"; detto = 1 }
    { print; fflush() }'
  return "${PIPESTATUS[0]}"
}

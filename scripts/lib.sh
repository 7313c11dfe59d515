# Shared steps of ./run.sh and ./test.sh. Every step is incremental and safe to repeat.
# shellcheck shell=bash

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${QUILLORY_JOBS:-2}"

log() { printf '\033[1m==> %s\033[0m\n' "$*"; }

# npm packages of a project folder, reinstalled only when its lock file changed.
ensure_node_modules() {
  local dir="$1" stamp="$1/node_modules/.quillory-lock-hash" hash
  hash="$(sha256sum "$dir/package-lock.json" | cut -d' ' -f1)"
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$hash" ]; then
    log "installing npm packages in ${dir#"$ROOT"/}"
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
    echo "$hash" >"$stamp"
  fi
}

ensure_dependencies() {
  log "checking system packages"
  "$ROOT/scripts/install-deps.sh"
  ensure_node_modules "$ROOT"
  ensure_node_modules "$ROOT/services"
}

# The local services' keys and the build settings the interface and shell are built with.
setup_services() {
  "$ROOT/services/start.sh" --setup-only >/dev/null
}

build_interface() {
  log "building the interface"
  (cd "$ROOT" && npx vite build --logLevel warn)
}

build_native() {
  log "building the native shell"
  if [ ! -f "$ROOT/build/build.ninja" ]; then
    cmake -S "$ROOT" -B "$ROOT/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  ninja -C "$ROOT/build" -j "$JOBS" --quiet
}

build_all() {
  setup_services
  build_interface
  build_native
}

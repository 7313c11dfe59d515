# Shared steps of ./run.sh and ./test.sh. Every step is incremental and safe to repeat, and stops
# at its first failure with that failure's message (callers test each step's status).
# shellcheck shell=bash

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${QUILLORY_JOBS:-2}"
source "$ROOT/scripts/node.sh"

log() { printf '\033[1m==> %s\033[0m\n' "$*"; }

# npm packages of a project folder, reinstalled when its lock file or the Node module ABI changed
# (native modules such as the services' database driver are compiled for one ABI).
ensure_node_modules() {
  local dir="$1" stamp="$1/node_modules/.quillory-install" wanted abi name
  name="$(realpath --relative-to="$ROOT" "$dir")"
  abi="$(node_abi)" || failed "node does not run" || return
  wanted="$(sha256sum "$dir/package-lock.json" | cut -d' ' -f1) abi-$abi"
  [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ] && return
  log "installing npm packages in $name"
  # Native modules from source, never as prebuilt binaries fetched from outside the registry.
  (cd "$dir" && npm_config_build_from_source=true npm ci --no-audit --no-fund --no-update-notifier \
    --loglevel=error) ||
    failed "installing npm packages in $name failed" || return
  echo "$wanted" >"$stamp"
}

ensure_dependencies() {
  log "checking system packages"
  "$ROOT/scripts/install-deps.sh" || failed "installing system packages failed" || return
  ensure_node || return
  ensure_node_modules "$ROOT" || return
  ensure_node_modules "$ROOT/services"
}

# The local services' keys and the build settings the interface and shell are built with.
setup_services() {
  "$ROOT/services/start.sh" --setup-only >/dev/null || failed "setting up the local services failed"
}

build_interface() {
  log "building the interface"
  (cd "$ROOT" && npx vite build --logLevel warn) || failed "building the interface failed"
}

build_native() {
  log "building the native shell"
  if [ ! -f "$ROOT/build/build.ninja" ]; then
    cmake -S "$ROOT" -B "$ROOT/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null ||
      failed "configuring the native build failed" || return
  fi
  ninja -C "$ROOT/build" -j "$JOBS" --quiet || failed "building the native shell failed"
}

build_all() {
  setup_services || return
  build_interface || return
  build_native
}

#!/usr/bin/env bash
# Installs what is missing, builds, starts the local services and runs the application against
# them. Without a display it runs on a virtual one and keeps a current screenshot in a file.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/scripts/lib.sh"
cd "$ROOT"

ensure_dependencies
build_all

# The application handles quillory:// links (the browser sign-in hands the session back so).
register_scheme_handler() {
  local apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
  mkdir -p "$apps"
  cat >"$apps/com.quillory.app.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Quillory
Exec="$ROOT/build/bin/quillory" %u
Terminal=false
NoDisplay=false
MimeType=x-scheme-handler/quillory;
Categories=Office;
DESKTOP
  command -v update-desktop-database >/dev/null && update-desktop-database "$apps" 2>/dev/null || true
  command -v xdg-mime >/dev/null && xdg-mime default com.quillory.app.desktop x-scheme-handler/quillory 2>/dev/null || true
}
register_scheme_handler

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT INT TERM

log "starting the local services"
mkdir -p "$ROOT/build/run"
services_log="$ROOT/build/run/services.log"
"$ROOT/services/start.sh" >"$services_log" 2>&1 &
pids+=($!)
for _ in $(seq 1 200); do
  grep -q 'services ready' "$services_log" 2>/dev/null && break
  kill -0 "${pids[0]}" 2>/dev/null || { cat "$services_log"; echo "the services did not start" >&2; exit 1; }
  sleep 0.1
done
grep -q 'services ready' "$services_log" || { echo "the services did not start in time" >&2; exit 1; }
echo "services: log in $services_log"

if [ -z "${DISPLAY:-}" ]; then
  log "no display: starting a virtual one"
  exec {fd}< <(Xvfb -displayfd 1 -screen 0 1440x900x24 -nolisten tcp 2>/dev/null)
  pids+=($!)
  read -r -u "$fd" number
  export DISPLAY=":$number"
  openbox --sm-disable >/dev/null 2>&1 &
  pids+=($!)
  screenshot="$ROOT/build/run/screenshot.png"
  (while sleep 2; do import -window root "$screenshot.tmp.png" 2>/dev/null && mv "$screenshot.tmp.png" "$screenshot"; done) &
  pids+=($!)
  echo "virtual display $DISPLAY; current screenshot: $screenshot"
fi

log "running Quillory"
"$ROOT/build/bin/quillory" "$@" &
pids+=($!)
wait "${pids[-1]}"

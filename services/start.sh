#!/usr/bin/env bash
# Starts every local stand-in service in one process (see src/main.ts).
#   start.sh               set up the data folder if needed, then run until SIGTERM/SIGINT
#   start.sh --setup-only  only create keys and build-settings.json in the data folder
# Environment: QUILLORY_SERVICES_DATA, QUILLORY_WEB_PORT, QUILLORY_BACKEND_PORT,
# QUILLORY_SPEECH_PORT, QUILLORY_SITE_DIR.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/../scripts/lib.sh"
# Progress goes to standard error: standard output is the services' own log.
{ ensure_node && ensure_node_modules "$here"; } >&2 || exit 1
exec "$here/node_modules/.bin/tsx" "$here/src/main.ts" "$@"

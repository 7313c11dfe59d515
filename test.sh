#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: C++ units, interface units, services,
# format/lint/type checks, the bridge fuzzer and the end-to-end tests on the real executable.
# Prints a summary and exits non-zero when anything failed.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/scripts/lib.sh"
cd "$ROOT"

declare -a names=() results=()
step() { # step <name> <command...>
  local name="$1" started=$SECONDS
  shift
  log "$name"
  if "$@"; then results+=("ok"); else results+=("FAILED"); fi
  names+=("$name ($((SECONDS - started))s)")
}

ensure_dependencies || { echo "installing dependencies failed" >&2; exit 1; }
step "build" build_all
built=${results[-1]}

step "format: C++" bash -c 'git ls-files "*.cpp" "*.h" | xargs clang-format --dry-run --Werror'
step "format: interface" npx prettier --check --log-level warn .
step "lint: interface" npx eslint --max-warnings 0 .
step "types: interface" npx tsc --noEmit -p tsconfig.json
step "types and format: services" npm --prefix services run --silent check
step "unit: interface" npx vitest run
step "unit: services" npm --prefix services test --silent
if [ "$built" = ok ]; then
  step "unit: C++" ctest --test-dir build --output-on-failure --timeout 120
  step "fuzz: bridge messages" scripts/fuzz.sh 30
  step "end-to-end" npx vitest run --config tests/e2e/vitest.config.ts
fi

echo
log "summary"
passed=0 failed=0
for i in "${!names[@]}"; do
  printf '  %-8s %s\n' "${results[$i]}" "${names[$i]}"
  if [ "${results[$i]}" = ok ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]

#!/usr/bin/env bash
# Installs what is missing, builds, and runs the tests. Prints a summary and exits non-zero when
# anything failed; a failed set-up or build step stops the run at once.
#   ./test.sh              everything
#   ./test.sh <group>...   only these groups:
#     lint   format, lint and type checks of the C++, the interface and the services
#     unit   C++, interface, services and set-up script unit tests
#     fuzz   the bridge message fuzzer
#     e2e    end-to-end tests on the real executable
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/scripts/lib.sh"
cd "$ROOT"

all_groups=(lint unit fuzz e2e)
groups=("$@")
[ "${#groups[@]}" -gt 0 ] || groups=("${all_groups[@]}")
for group in "${groups[@]}"; do
  [[ " ${all_groups[*]} " == *" $group "* ]] ||
    { echo "unknown test group \"$group\"; groups: ${all_groups[*]}" >&2; exit 2; }
done
wanted() { [[ " ${groups[*]} " == *" $1 "* ]]; }

declare -a names=() results=()
step() { # step <name> <command...>
  local name="$1" started=$SECONDS
  shift
  log "$name"
  if "$@"; then results+=("ok"); else results+=("FAILED"); fi
  names+=("$name ($((SECONDS - started))s)")
}

ensure_dependencies || exit 1
# Each test runner also writes a JSON report here, for the list of failed and retried cases after
# the summary.
reports="$ROOT/build/test-reports"
rm -rf "$reports" && mkdir -p "$reports"
reporters() { echo --reporter=default --reporter=json "--outputFile.json=$reports/$1.json"; }
if wanted unit || wanted e2e; then
  started=$SECONDS
  build_all || exit 1
  names+=("build ($((SECONDS - started))s)") results+=("ok")
fi

if wanted lint; then
  step "format: C++" bash -c 'git ls-files "*.cpp" "*.h" | xargs clang-format --dry-run --Werror'
  step "format: interface" npx prettier --check --log-level warn .
  step "lint: interface" npx eslint --max-warnings 0 .
  step "types: interface" npx tsc --noEmit -p tsconfig.json
  step "types and format: services" npm --prefix services run --silent check
fi
if wanted unit; then
  step "unit: interface" npx vitest run $(reporters interface)
  step "unit: services" npm --prefix services test --silent -- $(reporters services)
  step "unit: C++" ctest --test-dir build --output-on-failure --timeout 120
  step "unit: set-up scripts" scripts/setup.test.sh
fi
if wanted fuzz; then
  step "fuzz: bridge messages" scripts/fuzz.sh 30
fi
if wanted e2e; then
  step "end-to-end" npx vitest run --config tests/e2e/vitest.config.ts $(reporters e2e)
fi

echo
log "summary"
passed=0 failed=0
for i in "${!names[@]}"; do
  printf '  %-8s %s\n' "${results[$i]}" "${names[$i]}"
  if [ "${results[$i]}" = ok ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done
echo "$passed passed, $failed failed"
if compgen -G "$reports/*.json" >/dev/null; then
  npx tsx scripts/failedTests.ts "$reports"/*.json
fi
[ "$failed" -eq 0 ]

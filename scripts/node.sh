# The Node.js that builds the interface, runs the tests and runs the local services.
# shellcheck shell=bash
#
# The range the project needs is the "engines" field of package.json. A machine whose own node
# (with npm) is inside it keeps using it; otherwise a pinned Node from the npm registry (the
# platform package node-linux-<arch> and the npm package, checked against their digests) is
# unpacked into .tools/ and put first on PATH. Sourcing this file sets up the environment, so
# `source scripts/node.sh` gives an interactive shell the same Node as the project's scripts.

NODE_PROJECT_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
NODE_PIN=22.23.3
NPM_PIN=10.9.11
# sha512 of the registry tarballs, the same digests the registry lists as their "integrity".
declare -A NODE_PIN_SHA512=(
  [x64]=a879f3e6d16c1e88ff58cfae4443558d638d8b9855be6c2b82af00e15efa2a9b95340738fa3c0af31e20c1ba1b13d06d1cd83f00a476e7cdde628acb17f73b9e
  [arm64]=9770c01d9adeca5a3ea7d4170edb0eae31b625726a5736179c01a621034e50d01170ca694ced9c99ec1540ffb7ead8c99d213e773a4c36d816f9cde8883bd7b4
)
NPM_PIN_SHA512=3da90f8750d59cdb9ac567a167d74341cbc1026a49abb9271e20d62864b14f9f15d757035426732e1d8dfa98cc51a4f668a6e3cdfa5b82d73c31731e80dec88c
NODE_TOOLS="$NODE_PROJECT_ROOT/.tools/node-v$NODE_PIN"
SYSTEM_CA_BUNDLE=/etc/ssl/certs/ca-certificates.crt

failed() { printf '\033[1;31m==> %s\033[0m\n' "$*" >&2; return 1; }

# The "node" entry of package.json's "engines" (the file is formatted one key per line). The
# services' package states the same range, for npm; the two must not drift apart.
node_required_range() {
  local range services_range
  range="$(_engines_node "$NODE_PROJECT_ROOT/package.json")"
  services_range="$(_engines_node "$NODE_PROJECT_ROOT/services/package.json")"
  [ -n "$range" ] || failed "package.json states no \"engines\" range for node" || return
  [ "$range" = "$services_range" ] ||
    failed "services/package.json's engines range \"$services_range\" differs from package.json's \"$range\"" ||
    return
  echo "$range"
}

_engines_node() { sed -n '/"engines"/,/}/s/^ *"node": *"\([^"]*\)".*/\1/p' "$1"; }

# version_satisfies 20.19.1 '^20.19.0 || >=22.12.0': the comparators npm's ranges use most
# (^, ~, >=, >, <=, <, =), joined by spaces (all must hold) and by || (one set must hold).
version_satisfies() {
  local version="${1#v}" set comparator all
  local -a sets comparators
  mapfile -t sets <<<"${2//||/$'\n'}"
  for set in "${sets[@]}"; do
    read -r -a comparators <<<"$set"
    [ "${#comparators[@]}" -gt 0 ] || continue
    all=1
    for comparator in "${comparators[@]}"; do
      _comparator_holds "$version" "$comparator" || { all=0; break; }
    done
    [ "$all" = 1 ] && return 0
  done
  return 1
}

# A version as one string that sorts like the version; missing parts count as 0.
_version_key() {
  local major minor patch
  IFS=. read -r major minor patch <<<"${1%%-*}"
  printf '%05d%05d%05d' "$((10#${major:-0}))" "$((10#${minor:-0}))" "$((10#${patch:-0}))"
}

_comparator_holds() { # _comparator_holds <version> <comparator>
  local operator="${2%%[0-9]*}" bound major minor version low
  bound="${2#"$operator"}"
  IFS=. read -r major minor _ <<<"$bound"
  version="$(_version_key "$1")"
  low="$(_version_key "$bound")"
  case "$operator" in
    '^') [[ ! "$version" < "$low" && "$version" < "$(_version_key "$((major + 1))")" ]] ;;
    '~') [[ ! "$version" < "$low" && "$version" < "$(_version_key "$major.$((${minor:-0} + 1))")" ]] ;;
    '>=') [[ ! "$version" < "$low" ]] ;;
    '>') [[ "$version" > "$low" ]] ;;
    '<=') [[ ! "$version" > "$low" ]] ;;
    '<') [[ "$version" < "$low" ]] ;;
    '=' | '') [[ "$version" == "$low" ]] ;;
    *) failed "unsupported version comparator \"$2\" in package.json engines" ;;
  esac
}

# PATH, certificates and native-module headers for whichever Node is in use.
node_env() {
  if [ -x "$NODE_TOOLS/bin/node" ] && [[ ":$PATH:" != *":$NODE_TOOLS/bin:"* ]]; then
    export PATH="$NODE_TOOLS/bin:$PATH"
  fi
  # Node carries its own certificate list; the system's one also holds a company proxy's.
  if [ -z "${NODE_EXTRA_CA_CERTS:-}" ] && [ -f "$SYSTEM_CA_BUNDLE" ]; then
    export NODE_EXTRA_CA_CERTS="$SYSTEM_CA_BUNDLE"
  fi
  # Native modules compile against the headers of the Node that loads them, found beside it
  # rather than downloaded.
  local node_path prefix
  if node_path="$(command -v node)"; then
    prefix="$(dirname "$(dirname "$(readlink -f "$node_path")")")"
    if [ -f "$prefix/include/node/common.gypi" ]; then export npm_config_nodedir="$prefix"; fi
  fi
}

# The Node module ABI: native modules built for one ABI crash under another.
node_abi() { node -p process.versions.modules; }

_node_usable() {
  command -v node >/dev/null && command -v npm >/dev/null &&
    version_satisfies "$(node --version)" "$1"
}

ensure_node() {
  local range
  range="$(node_required_range)" || return
  node_env
  _node_usable "$range" && return
  version_satisfies "$NODE_PIN" "$range" ||
    failed "the pinned Node $NODE_PIN is outside package.json's engines range \"$range\"" || return
  local found
  found="$(command -v node >/dev/null && node --version || echo "no node")"
  printf '==> %s\n' "Node $range needed ($found here): installing Node $NODE_PIN into .tools/"
  install_pinned_node || return
  node_env
  _node_usable "$range" || failed "the installed Node $NODE_PIN does not run here"
}

_fetch_verified() { # _fetch_verified <url> <sha512> <file>
  curl -fsSL --retry 3 -o "$3" "$1" || failed "downloading $1 failed" || return
  echo "$2  $3" | sha512sum --check --quiet --status - ||
    failed "$1 does not match its pinned sha512 digest"
}

install_pinned_node() {
  local arch registry work status=0
  case "$(uname -m)" in
    x86_64) arch=x64 ;;
    aarch64) arch=arm64 ;;
    *) failed "no pinned Node for the $(uname -m) processor" || return ;;
  esac
  registry="${npm_config_registry:-https://registry.npmjs.org/}"
  registry="${registry%/}"
  mkdir -p "$NODE_PROJECT_ROOT/.tools" || return
  work="$(mktemp -d "$NODE_PROJECT_ROOT/.tools/.partial.XXXXXX")" || return
  {
    _fetch_verified "$registry/node-linux-$arch/-/node-linux-$arch-$NODE_PIN.tgz" \
      "${NODE_PIN_SHA512[$arch]}" "$work/node.tgz" &&
      _fetch_verified "$registry/npm/-/npm-$NPM_PIN.tgz" "$NPM_PIN_SHA512" "$work/npm.tgz" &&
      mkdir -p "$work/node/lib/node_modules/npm" &&
      tar -xzf "$work/node.tgz" -C "$work/node" --strip-components=1 &&
      tar -xzf "$work/npm.tgz" -C "$work/node/lib/node_modules/npm" --strip-components=1 &&
      ln -s ../lib/node_modules/npm/bin/npm-cli.js "$work/node/bin/npm" &&
      ln -s ../lib/node_modules/npm/bin/npx-cli.js "$work/node/bin/npx" &&
      rm -rf "$NODE_TOOLS" && mv "$work/node" "$NODE_TOOLS"
  } || status=$?
  rm -rf "$work"
  [ "$status" -eq 0 ] || failed "installing Node $NODE_PIN into .tools/ failed"
}

node_env

#!/usr/bin/env bash
# Checks the README's promise on a brand-new machine: builds a minimal Debian 12 system with
# debootstrap (only git and ca-certificates added, plus the host's own trusted certificates when
# it has any), clones the committed HEAD of this repository into it and runs `bash .ci/run` there
# in a clean environment, then `./run.sh` until it keeps a current screenshot. Prints each
# phase's result and time. Needs root and tens of minutes; not part of ./test.sh.
#   scripts/fresh-machine-check.sh [--keep] [folder]
# Environment: QUILLORY_DEBIAN_MIRROR (default http://deb.debian.org/debian).
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mirror="${QUILLORY_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
keep=0
[ "${1:-}" = --keep ] && { keep=1; shift; }
[ "$(id -u)" -eq 0 ] || { echo "run as root (debootstrap and chroot need it)" >&2; exit 1; }
commit="$(git -C "$repo" rev-parse HEAD)"
git -C "$repo" diff --quiet HEAD || echo "note: uncommitted changes are not part of the check" >&2

target="${1:-$(mktemp -d /var/tmp/quillory-fresh-machine.XXXXXX)}"
mkdir -p "$target"
# The new system's root: mktemp makes it private to root, and then no other user of the system
# (the database's own, for one) could reach any file in it.
chmod 755 "$target"
target="$(cd "$target" && pwd)"
logs="$target.logs"
mkdir -p "$logs"

declare -a report=()
failed_phase=""
phase() { # phase <name> <command...>: runs one phase, its output in the log folder
  local name="$1" started=$SECONDS status=0
  shift
  printf '\033[1m==> %s\033[0m\n' "$name"
  "$@" || status=$?
  local result=ok
  [ "$status" -eq 0 ] || { result="FAILED ($status)"; failed_phase="$name"; }
  report+=("$(printf '  %-10s %-48s %5ss' "$result" "$name" "$((SECONDS - started))")")
  return "$status"
}

mounted=()
mount_into() { # mount_into <mount arguments...> <path inside the system>
  mount "$@" && mounted+=("${*: -1}")
}

# A clean environment: only what a login shell would set, and the proxy the host uses.
clean_env=(HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
  LANG=C.UTF-8 TERM=dumb)
for proxy in http_proxy https_proxy no_proxy; do
  [ -z "${!proxy:-}" ] || clean_env+=("$proxy=${!proxy}")
done
inside() { chroot "$target" /usr/bin/env -i "${clean_env[@]}" "$@"; }

# Processes still running inside the system (started by this check) are ended by their ids.
end_processes_inside() {
  local proc pids=()
  for proc in /proc/[0-9]*; do
    [ "$(readlink "$proc/root" 2>/dev/null)" = "$target" ] && pids+=("${proc#/proc/}")
  done
  [ "${#pids[@]}" -eq 0 ] || kill -KILL "${pids[@]}" 2>/dev/null || true
}

cleanup() {
  end_processes_inside
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[$i]}" 2>/dev/null || true; done
  if [ "$keep" -eq 0 ] && ! grep -q " $target/" /proc/mounts; then
    rm -rf --one-file-system "$target"
  fi
}
trap cleanup EXIT

host_tools() {
  command -v debootstrap >/dev/null && return
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    debootstrap >/dev/null
}

make_system() {
  debootstrap --variant=minbase --include=git,ca-certificates bookworm "$target" "$mirror" \
    >"$logs/debootstrap.log" 2>&1 || { tail -n 20 "$logs/debootstrap.log"; return 1; }
  cat >"$target/etc/apt/sources.list" <<SOURCES
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
SOURCES
  cp /etc/resolv.conf "$target/etc/resolv.conf" || return
  # A network that inspects TLS needs its certificate on the new machine as well.
  if compgen -G "/usr/local/share/ca-certificates/*.crt" >/dev/null; then
    cp /usr/local/share/ca-certificates/*.crt "$target/usr/local/share/ca-certificates/" &&
      inside update-ca-certificates >/dev/null || return
  fi
  mount_into -t proc proc "$target/proc" &&
    mount_into -t sysfs sys "$target/sys" &&
    mount_into --bind /dev "$target/dev" &&
    mount_into --bind /dev/pts "$target/dev/pts" &&
    mount_into -t tmpfs shm "$target/dev/shm"
}

clone() {
  git clone --quiet --no-checkout "$repo" "$target/root/quillory" &&
    git -C "$target/root/quillory" checkout --quiet --detach "$commit" &&
    echo "cloned $commit"
}

ci_run() {
  inside bash -c 'cd /root/quillory && bash .ci/run' 2>&1 | tee "$logs/ci-run.log"
}

# ./run.sh must start the services and the application and keep refreshing its screenshot.
run_application() {
  local screenshot="$target/root/quillory/build/run/screenshot.png" first="" now pid status=1
  rm -f "$screenshot"
  # Its own session, so that it and everything it started can be stopped together.
  setsid chroot "$target" /usr/bin/env -i "${clean_env[@]}" \
    bash -c 'cd /root/quillory && exec ./run.sh' >"$logs/run.log" 2>&1 &
  pid=$!
  for _ in $(seq 1 600); do
    kill -0 "$pid" 2>/dev/null || break
    if [ -f "$screenshot" ]; then
      now="$(stat -c %i.%Y "$screenshot")" # a new file replaces it at each refresh
      if [ -z "$first" ]; then first="$now"; elif [ "$now" != "$first" ]; then status=0 && break; fi
    fi
    sleep 1
  done
  kill -TERM -- "-$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  grep -E 'services:|virtual display|running Quillory' "$logs/run.log" || true
  if [ "$status" -ne 0 ]; then tail -n 30 "$logs/run.log"; return 1; fi
  echo "the screenshot was refreshed while the application ran"
}

total=$SECONDS
echo "checking $commit in $target (logs in $logs)"
phase "host tools (debootstrap)" host_tools &&
  phase "minimal Debian 12 with git and ca-certificates" make_system &&
  phase "clone" clone &&
  phase "bash .ci/run" ci_run &&
  phase "./run.sh: services, application, screenshot" run_application || true

echo
printf '\033[1m==> %s\033[0m\n' "fresh machine check of $commit"
printf '%s\n' "${report[@]}"
echo "  total $((SECONDS - total))s"
[ -z "$failed_phase" ] || { echo "failed at: $failed_phase" >&2; exit 1; }

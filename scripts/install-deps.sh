#!/usr/bin/env bash
# Installs every Debian package the project builds, runs and tests with. Safe to run again:
# it asks apt only for what is missing, as root or through sudo.
set -euo pipefail

packages=(
  # native build
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev clang-format clang-tidy
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-webengine-dev-tools qt6-webchannel-dev
  libqt6webenginecore6-bin libqt6opengl6-dev libgl-dev
  nlohmann-json3-dev libsodium-dev zlib1g-dev libx11-dev libx11-xcb-dev libxcb1-dev libxcb-xtest0-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # screenshots (JPEG) and the microphone check (PulseAudio client)
  libjpeg62-turbo-dev libpulse-dev
  # interface and services
  nodejs npm python3
  # running and end-to-end tests
  xvfb xauth x11-utils x11-xserver-utils xdotool openbox xdg-utils imagemagick fonts-dejavu-core
  pulseaudio pulseaudio-utils espeak-ng sox chromium dbus-x11 procps psmisc
  # update signature checks in the services tests
  minisign
  # offline speech recognizer of the speech service, and natural voices to test it with
  libpocketsphinx3 pocketsphinx-en-us libpocketsphinx-dev libsphinxbase-dev festival festvox-us-slt-hts
  # update packages: unpacking (signatures use libsodium-dev above)
  libarchive-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# nodejs may come from elsewhere than Debian: a working node 18+ with npm is enough.
if command -v node >/dev/null && command -v npm >/dev/null; then
  missing=("${missing[@]/#nodejs/}"); missing=("${missing[@]/#npm/}")
fi
read -r -a missing <<<"${missing[*]}"
[ "${#missing[@]}" -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"

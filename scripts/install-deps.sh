#!/usr/bin/env bash
# Installs every Debian package the project builds, runs and tests with. Safe to run again:
# it asks apt only for what is missing, as root or through sudo.
set -euo pipefail

packages=(
  # native build
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-webengine-dev-tools qt6-webchannel-dev
  qt6-declarative-dev
  libqt6webenginecore6-bin libqt6opengl6-dev libgl-dev
  nlohmann-json3-dev zlib1g-dev libx11-dev libxcb1-dev libxcb-xtest0-dev
  libgtest-dev
  # screenshots (JPEG) and the microphone check (PulseAudio client)
  libjpeg62-turbo-dev libpulse-dev
  # the bridge fuzzer (libFuzzer) and the C++ format check
  clang libclang-rt-14-dev clang-format
  # Node.js from the npm registry when the machine's own is outside the range (scripts/node.sh),
  # and python3 for building the services' database module from source
  curl ca-certificates python3
  # running and end-to-end tests
  xvfb x11-utils xdotool xclip openbox xdg-utils imagemagick fonts-dejavu-core
  pulseaudio pulseaudio-utils chromium procps
  # reading the PDF reports back in the end-to-end tests
  poppler-utils
  # speech fixtures and update signature checks in the services tests
  espeak-ng sox minisign
  # offline speech recognizer of the speech service, and natural voices to test it with
  libpocketsphinx3 pocketsphinx-en-us libpocketsphinx-dev libsphinxbase-dev festival festvox-us-slt-hts
  # software updates: signatures (minisign's Ed25519 form) and unpacking packages
  libsodium-dev libarchive-dev
  # the data model's migrations and row-level security, tested on a throwaway cluster
  postgresql
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ "${#missing[@]}" -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"

#!/usr/bin/env bash
# Installs the Debian packages needed to build brindlecaster and run its tests.
# Idempotent: packages already present are skipped, and apt is not touched at all
# when nothing is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config g++ clang llvm libclang-rt-14-dev
  libgtest-dev googletest libbenchmark-dev
  libavformat-dev libavcodec-dev libavdevice-dev libavutil-dev
  libswscale-dev libswresample-dev libpostproc-dev
  libtheora-dev libvorbis-dev libogg-dev libkate-dev libopus-dev
  ffmpeg oggz-tools time groff-base
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-base-apps
  gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  parallel rsync openssh-client openssh-server
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null

#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Cadenzo need.
# Idempotent: only missing packages are installed, and the package lists are refreshed
# only when something is missing. Runs as root, or through sudo otherwise.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git
  # Qt 6 (GUI, events, local sockets, D-Bus, network, tests)
  qt6-base-dev qt6-base-dev-tools libgl-dev
  # the script engine of user scripts and the automation model (QJSEngine, Qt Qml module)
  qt6-declarative-dev
  # library database; the stock shell, with which tests check and change a library file as
  # users do with other SQLite tools
  libsqlite3-dev sqlite3
  # tags of MP3, WMA, Ogg, FLAC, MP4 files
  libtag1-dev
  # decoding in the input plug-ins; sound output plug-ins
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev libpulse-dev libasound2-dev
  # encoders of the conversion: MP3 (LAME), Ogg Vorbis; WMA is FFmpeg's
  libmp3lame-dev libvorbis-dev libogg-dev
  # audio CDs: drives, tables of contents, CD-Text and secure reads; the freedb disc id checked
  # against libdiscid in the tests; the proxy password in the desktop's secret store
  libcdio-dev libcdio-paranoia-dev libdiscid-dev qtkeychain-qt6-dev
  # burning audio CDs on real drives (the BIN/CUE image burner is our own)
  libburn-dev
  # loudness of tracks and albums for volume leveling (EBU R128)
  libebur128-dev
  # the CRC32 of ripped tracks in the rip log
  zlib1g-dev
  # player skin archives (.wsz, ZIP), read in memory
  libzip-dev
  # drives and media: udev properties and events, file system probing where udev is absent
  libudev-dev libblkid-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # libFuzzer targets (fuzz/): clang 14 and its sanitizer and fuzzer runtimes
  clang libclang-rt-14-dev
  # test fixtures: audio files made and tagged at test time by other programs than ours
  lame sox ffmpeg python3-mutagen
  # test fixtures: file system images whose serial number and UUID are known
  dosfstools e2fsprogs
  # running the GUI headless (tests, screenshots) and the session bus
  xvfb xauth dbus
  # a real sound server for the output tests: PulseAudio with a null sink recorded by parec,
  # and ALSA routed to it through its PulseAudio plug-in
  pulseaudio pulseaudio-utils libasound2-plugins alsa-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#packages[@]} packages present"
  exit 0
fi

SUDO=()
if [ "$(id -u)" -ne 0 ]; then SUDO=(sudo); fi
echo "install-deps: installing ${missing[*]}"
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"

#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs every Debian package Zentrope needs to build, run and test (with --benchmarks, also
# what the comparison benchmarks run). Safe to run again:
# packages already present are skipped, and apt is asked only when something is missing.
set -euo pipefail

packages=(
  # toolchain and test frameworks
  build-essential cmake ninja-build pkg-config ccache git
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev
  # media
  ffmpeg libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev
  # the voice activity detector (WebRTC's, for tightening and the voice clean-up)
  libwebrtc-audio-processing-dev
  libavdevice-dev libavfilter-dev libva-dev
  # drawing and images
  libcairo2-dev libpango1.0-dev libpng-dev libjpeg62-turbo-dev libwebp-dev fonts-inter
  # X11 capture and input
  libx11-dev libx11-xcb-dev libxext-dev libxrandr-dev libxfixes-dev libxcomposite-dev
  libxtst-dev libxi-dev libxdamage-dev
  libxcb1-dev libxcb-shm0-dev libxcb-randr0-dev libxcb-xfixes0-dev libxcb-composite0-dev
  libxcb-record0-dev libxcb-xtest0-dev libxcb-damage0-dev libxkbcommon-dev libxkbcommon-x11-dev
  # sound, accessibility, devices
  libpulse-dev pulseaudio pulseaudio-utils
  libatspi2.0-dev at-spi2-core dbus dbus-x11 libudev-dev
  # Wayland capture (PipeWire), and for its tests GNOME's compositor headless with PipeWire's
  # session manager and gdbus
  libpipewire-0.3-dev pipewire pipewire-bin wireplumber mutter libglib2.0-bin
  # and the desktop portal on it, whose chooser dialog the portal tests answer
  xdg-desktop-portal xdg-desktop-portal-gnome
  # and the whole GNOME Shell, whose window list the portal's window chooser shows
  gnome-shell
  # GNOME's desktop settings (the wallpaper test sets its picture)
  gsettings-desktop-schemas
  # the desktop application
  qt6-base-dev qt6-declarative-dev qt6-5compat-dev
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-window qml6-module-qtqml-workerscript qml6-module-qtquick-templates
  qml6-module-qt5compat-graphicaleffects qml6-module-qtquick-dialogs
  # the app's windows on a Wayland desktop (QT_QPA_PLATFORM=wayland)
  qt6-wayland
  libqt6svg6
  libgl-dev
  # the windows' symbols: the desktop's icon theme, drawn from SVG
  libqt6svg6 adwaita-icon-theme
  # fuzzing (libFuzzer) and the sanitizer builds
  clang libclang-rt-14-dev
  # the code's layout and lint (Tools/format.sh, .clang-format, .clang-tidy)
  clang-format-14 clang-tidy-14
  # real desktop parts for tests: display server, window manager, clients, input driver
  xvfb xauth openbox xdotool xterm x11-utils x11-xserver-utils x11-xkb-utils zenity sox hsetroot
  # a generated voice for the narration tests
  espeak-ng
  # checks of the installed menu entry and software-centre description, of the Debian package
  # (Debian's own checker), of the manual pages (man, col) and of the shell completions
  desktop-file-utils appstream lintian man-db bsdextrautils bash-completion zsh fish
  # a tray host for the app's tray icon under Xvfb
  trayer
  # the app's menu flows run under memcheck too
  valgrind
  # a compositing manager, for the overlays' see-through path
  xcompmgr
  # reading the clipboard back in the end-to-end test
  xclip
)

# Only for the benchmarks that compare against GStreamer (Benchmarks/Wayland), and perf and
# callgrind for the export's CPU per stage (Benchmarks/Media): with --benchmarks.
if [ "${1:-}" = "--benchmarks" ]; then
  packages+=(gstreamer1.0-tools gstreamer1.0-pipewire gstreamer1.0-plugins-ugly python3-gi linux-perf valgrind)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"

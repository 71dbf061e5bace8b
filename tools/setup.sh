# Sourced by ./play and ./check: installs the packages that are missing, then
# configures build/. Package names are development packages and names that
# Debian 12, Debian 13 and Ubuntu 24.04 share, so no runtime library's
# release-specific name (the t64 renames) ties the list to one release.

# What building and running the game needs: on Wayland too, where the game
# talks to the compositor through libwayland-client, which Qt 6.4 (Debian 12)
# hands out only through its private headers.
game_packages=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-base-private-dev qt6-qpa-plugins qt6-wayland libpulse-dev libxcb1-dev libwayland-dev
  fonts-dejavu-core
)

# What the tests and benchmarks add: GoogleTest, Google Benchmark and the X
# extensions the frame timing uses, a virtual X server and input, a headless
# Wayland compositor, its screen grabber and jq for its window tree, a sound
# server with a null sink (PulseAudio, and PipeWire with its session manager
# and pulse service on a session bus of their own), the package tools, and
# the page's test harness in python, with XTEST presses from it. Each browser
# engine's module in the harness names the packages that engine needs
# (engine_packages).
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev libxcb-xtest0-dev libxcb-damage0-dev
  xvfb xauth xdotool x11-utils x11-apps
  sway grim jq
  pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber dbus
  dpkg-dev file desktop-file-utils appstream
  python3 python3-xlib
  mutter libegl-mesa0 libgl1-mesa-dri
  python3-gi gir1.2-gstreamer-1.0 gstreamer1.0-plugins-base gstreamer1.0-pipewire
  xdg-desktop-portal xdg-desktop-portal-gtk
  kwin-wayland kwin-style-breeze plasma-wayland-protocols
)
# mutter runs headless on Mesa's software EGL; the tests read its screen cast
# through GStreamer's PipeWire source from python3-gi, which also speaks to
# mutter's D-Bus interfaces (tests/e2e/mutter.sh); the desktop portal with its
# GTK backend gives Qt GNOME's title-bar buttons there. KWin, with its Breeze
# title bars, runs nested in the tests' headless sway; the tests' pointer tool
# builds KWin's fake-input protocol from plasma-wayland-protocols' XML.

# What `./play web` needs to build the web page (tools/build-web.sh): the
# wasm's compiler, and the bundler that makes the page's script one file; its
# file server is python3's, which emscripten brings in.
web_packages=(cmake make emscripten esbuild)

# engine_packages: the packages of every browser engine the harness drives,
# a line each, as their modules in tests/e2e/web/harness/engines/ name them.
engine_packages() {
  (cd "$root/tests/e2e/web" && /usr/bin/python3 -m harness.engines packages)
}

# install_missing PACKAGE...: installs with apt-get those not yet installed.
install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0

  local sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
      sudo_cmd=(sudo)
    else
      echo "Missing packages: ${missing[*]}" >&2
      echo "Install them as root with:" >&2
      echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
      exit 1
    fi
  fi
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}

build_dir="$root/build"

# configure_build [CMAKE_OPTION...]: configures build/ with the options given.
# A fresh build/ leaves the tests out unless an option asks for them, so a
# player's build needs no test tools.
configure_build() {
  local fresh=()
  [ -f "$build_dir/CMakeCache.txt" ] || fresh=(-DBUILD_TESTING=OFF)
  cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release "${fresh[@]}" "$@" >/dev/null
}

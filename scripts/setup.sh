#!/usr/bin/env bash
# Installs what is missing and builds the user interface and the host. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake g++ ninja-build pkg-config           # the host's build
  libwebkit2gtk-4.1-dev                       # windows and web views (GTK3 + WebKitGTK)
  nlohmann-json3-dev                          # JSON of the IPC commands
  libssl-dev                                  # libcrypto: SQLCipher's cipher, key sealing, tokens
  libserialport-dev                           # serial port listing
  libfmt-dev                                  # text formatting (g++ 12 has no <format>)
  libcpp-httplib-dev                          # the development server
  libicu-dev                                  # time zones a first start holds the settings to
  libcurl4-openssl-dev                        # HTTPS posts to the support service
  libgtest-dev                                # host tests
  xvfb xauth                                  # the window test without a screen
  xdotool x11-apps                            # the window test's clicks and screenshots (xwd)
  chromium                                    # browser tests of the pages
  sway grim                                   # the two-monitor window test (headless Wayland)
  python3                                     # the pseudo-terminal fake scale in device tests
  curl ca-certificates                        # a pinned Node.js where the machine's own is too old
  openssl                                     # a throw-away certificate in the support tests
  poppler-utils                               # pdftotext: the text of printed A4 documents in tests
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "installing ${missing[*]} needs root or sudo" >&2; exit 1; }
    sudo="sudo"
  fi
  echo "installing: ${missing[*]}"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

source scripts/node-tools.sh

# npm ci whenever node_modules was not installed by npm ci from this very lock file (missing,
# stale, interrupted, or changed by hand): the stamp is written only after a complete install.
npm_install() {
  local dir=$1; shift
  local stamp="$dir/node_modules/.installed-lock.sha256"
  local want
  want=$(sha256sum < "$dir/package-lock.json")
  if [ "$(cat "$stamp" 2>/dev/null)" != "$want" ]; then
    (cd "$dir" && npm ci --no-audit --no-fund "$@")
    echo "$want" > "$stamp"
  fi
}
for dep in deps/*/; do
  [ -f "$dep/package-lock.json" ] && npm_install "${dep%/}" --ignore-scripts
done
npm_install ui

(cd ui && npm run --silent build)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build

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
  libgtest-dev                                # host tests
  xvfb xauth                                  # the window test without a screen
  chromium                                    # browser tests of the pages
  python3                                     # the pseudo-terminal fake scale in device tests
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "installing: ${missing[*]}"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if ! node -e 'const [a,b]=process.versions.node.split(".").map(Number); process.exit(a>20||(a===20&&b>=19)?0:1)' 2>/dev/null; then
  echo "Node.js 20.19 or newer is needed to build the user interface (found: $(node --version 2>/dev/null || echo none))" >&2
  exit 1
fi

# npm ci only when the lock file changed since the last install.
npm_install() {
  local dir=$1; shift
  if [ ! -f "$dir/node_modules/.package-lock.json" ] || [ "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ]; then
    (cd "$dir" && npm ci --no-audit --no-fund "$@")
  fi
}
for dep in deps/*/; do
  [ -f "$dep/package-lock.json" ] && npm_install "${dep%/}" --ignore-scripts
done
npm_install ui

(cd ui && npm run --silent build)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build

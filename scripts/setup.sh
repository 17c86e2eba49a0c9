#!/usr/bin/env bash
# Installs what is missing and builds the user interface and the host. Safe to run again.
# Usage: scripts/setup.sh [TARGET...]: the host's build targets to build, by default the lane and
# the host tests ("all"); scripts/run.sh builds only the lane (varnetica-pos), bench/run adds the
# benchmarks (benchmarks).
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
  # apt-get ARGS..., waiting while another holds the package manager's lock (the system's own
  # updates at a fresh machine's boot, a second set-up): it fails at once then, having changed
  # nothing, so it is tried again every few seconds. The wait is 10 minutes for the whole set-up,
  # however many calls share it, and said once a minute with the time left.
  wait_until=$((SECONDS + 600))
  apt_get() {
    local said=$((SECONDS - 60)) errors held
    while true; do
      # Its errors are read (in English) to tell a held lock from a real failure; what it prints
      # otherwise goes through as it comes.
      if errors=$($sudo env DEBIAN_FRONTEND=noninteractive LC_ALL=C apt-get "$@" 2>&1 1>&3); then
        [ -z "$errors" ] || echo "$errors" >&2
        return 0
      fi
      held=$(grep -m1 '^E: Could not get lock' <<<"$errors") || { echo "$errors" >&2; return 1; }
      if ((SECONDS >= wait_until)); then
        echo "$errors" >&2
        echo "the package manager was still in use after 10 minutes: run the set-up again once it is free" >&2
        return 1
      fi
      if ((SECONDS - said >= 60)); then
        echo "waiting for the package manager, $(((wait_until - SECONDS + 59) / 60)) of 10 minutes left (${held#E: })" >&2
        said=$SECONDS
      fi
      sleep 5
    done
  } 3>&1
  echo "installing: ${missing[*]}"
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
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

# The user interface is built again only when what it is built from changed since its last
# build: a build writes every file of ui/dist anew, and the host, which embeds them, would be
# linked again for nothing. The stamp lives in ui/dist, which a build empties first, so a build
# cut short leaves none.
ui_build() {
  local stamp=ui/dist/.built-from.sha256 want
  want=$(cd ui && find src public tools vite.config.ts tsconfig.json package.json package-lock.json -type f -print0 |
    LC_ALL=C sort -z | xargs -0 sha256sum | sha256sum)
  [ "$(cat "$stamp" 2>/dev/null)" != "$want" ] || return 0
  (cd ui && npm run --silent build)
  echo "$want" > "$stamp"
}
ui_build
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build "$@"

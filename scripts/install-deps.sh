#!/usr/bin/env bash
# Installs every Debian 12 package that building, testing and benchmarking need.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential g++ cmake ninja-build pkg-config git make ca-certificates
  # libraries
  libimgui-dev libfreetype-dev libsdl2-dev libgl-dev libgtk-3-dev
  libcurl4-openssl-dev libyaml-cpp-dev nlohmann-json3-dev libmsgpack-cxx-dev
  libre2-dev libspdlog-dev libfmt-dev libhowardhinnant-date-dev uuid-dev libssl-dev
  libicu-dev libpng-dev libstb-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev libcpp-httplib-dev
  xvfb xauth libgl1-mesa-dri libglx-mesa0 lnav openssl libx11-dev libxtst-dev logrotate
  # fonts, embedded at build time
  fonts-inter fonts-symbola woff2
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# npm fetches the fonts; a machine may already have its own Node.js, whose npm
# conflicts with Debian's package, so ask for it only when there is none.
if ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=()
if [ "$(id -u)" -ne 0 ]; then SUDO=(sudo); fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -q
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"

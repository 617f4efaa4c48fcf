#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need.
# Runs apt only when something is missing, as root or through sudo.
set -euo pipefail
pkgs=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-translations-l10n
  libsqlcipher-dev sqlcipher libsodium-dev libpq-dev postgresql libgsf-1-dev libzint-dev libbenchmark-dev
  libxlsxwriter-dev python3-xlrd python3-xlwt libfreexl-dev
  fonts-noto-cjk xvfb xauth xdotool dbus at-spi2-core python3-gi imagemagick xclip
  dpkg-dev file lintian librsvg2-bin appstream
  libzbar-dev zbar-tools poppler-utils
)
# Tools that only some commands need (the fuzzer's clang) come as arguments.
pkgs+=("$@")
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "安装缺少的软件包: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"

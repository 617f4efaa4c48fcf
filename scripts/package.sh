#!/usr/bin/env bash
# Installs what is missing, builds in release mode into build-release/ and writes the Debian package
# kelvane_<version>_amd64.deb there; checks its AppStream file and runs lintian on it, failing on errors.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$root/build-release"
"$root/scripts/install-deps.sh"
# Debian's hardening and reproducibility flags, as a package built by Debian's own tools would get.
export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
eval "$(cd "$root" && dpkg-buildflags --export=sh)"
export CFLAGS CXXFLAGS LDFLAGS
CXXFLAGS="$CXXFLAGS $CPPFLAGS"
CFLAGS="$CFLAGS $CPPFLAGS"
cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >/dev/null
# Only what the package holds; cpack installs without building.
cmake --build "$out" -j "$(nproc)" --target kelvane kelvane-initdb kelvane-verify kelvane_install_files
rm -f "$out"/kelvane_*.deb
(cd "$out" && cpack -G DEB >/dev/null)
deb="$(ls "$out"/kelvane_*.deb)"
appstreamcli validate --no-net "$out"/packaging/*.metainfo.xml
lintian --fail-on error --tag-display-limit 0 "$deb"
echo "$deb"

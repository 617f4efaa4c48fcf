#!/usr/bin/env bash
# Installs what is missing, builds, lays out Data/ beside the executable when there is none, starts kelvane.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
bin="$root/build/bin"
if [ ! -f "$bin/Data/Data.dll" ]; then
  "$bin/kelvane-initdb" "$bin"
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != "offscreen" ]; then
  echo "没有可用的图形显示（DISPLAY 未设置），无法启动 Kelvane；请在桌面会话中运行，或用 xvfb-run $0" >&2
  exit 1
fi
exec "$bin/kelvane" "$@"

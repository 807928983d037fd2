#!/usr/bin/env bash
# Starts the Wine prefix the Windows tests run in (made on first use) and its
# persistent wineserver, and gives its user a LOCALAPPDATA with Polish letters.
# Source it: it exports what the tests read.
export WINEPREFIX="${WINEPREFIX:-$HOME/.cache/korvane-pro/wineprefix}"
export WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all
# Wine turns the Unix environment into UTF-16 by the locale: UTF-8 it must be.
export LC_ALL=C.UTF-8
export KORVANE_WINE_LOCALAPPDATA='C:\users\Łukasz Żółć\AppData\Local'
# Wine's own processes must not hold the caller's output open: /dev/null.
if [ ! -f "$WINEPREFIX/.korvane-ready" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot -i </dev/null >/dev/null 2>&1
  wineserver -w  # wineboot's server ends by itself once the prefix is written
  touch "$WINEPREFIX/.korvane-ready"
fi
# Kept running, so that the many short program starts stay fast; a server
# that already runs for this prefix is kept as it is.
wineserver -p </dev/null >/dev/null 2>&1 || true
# Wine sets LOCALAPPDATA from this volatile key at every program start; the
# key lives as long as the wineserver.
wine reg add 'HKCU\Volatile Environment' /v LOCALAPPDATA /d "$KORVANE_WINE_LOCALAPPDATA" /f </dev/null >/dev/null 2>&1
mkdir -p "$WINEPREFIX/drive_c/users/Łukasz Żółć/AppData/Local"

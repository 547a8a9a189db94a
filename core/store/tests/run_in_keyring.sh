#!/bin/sh
# Runs a command inside a private D-Bus session with a fresh, unlocked
# gnome-keyring (secrets component only). Exit 77 (skipped) when the tools
# are not installed. A fresh folder per run: a keyring left locked by an
# earlier run cannot be unlocked without a prompter.
set -eu
if ! command -v gnome-keyring-daemon >/dev/null 2>&1 || ! command -v dbus-run-session >/dev/null 2>&1; then
  echo "gnome-keyring-daemon or dbus-run-session not installed: skipped"
  exit 77
fi
T=$(mktemp -d /tmp/studio-keyring-XXXXXX)
trap 'rm -rf "$T"' EXIT
export HOME="$T" XDG_RUNTIME_DIR="$T/run" XDG_DATA_HOME="$T/data"
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS
dbus-run-session -- sh -c 'printf %s studio-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null; exec "$@"' sh "$@"

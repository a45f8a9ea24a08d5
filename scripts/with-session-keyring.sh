#!/usr/bin/env bash
# Runs a command with a Secret Service of its own: a keyring in a temporary folder, unlocked for
# this run and removed when the command ends. Meant for sessions the scripts start themselves (a
# virtual display with a private session bus): there nothing else provides the service, and the
# one the bus would start asks for a new keyring password in a dialog first.
set -euo pipefail
keyring_home="$(mktemp -d)"
trap 'rm -rf --one-file-system "$keyring_home"' EXIT
mkdir -p "$keyring_home/keyrings"
password="$(head -c 24 /dev/urandom | base64)"
eval "$(printf '%s' "$password" | XDG_DATA_HOME="$keyring_home" gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL
unset password
"$@"

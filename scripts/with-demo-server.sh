#!/usr/bin/env bash
# Runs a command next to the demo server:
#
#   scripts/with-demo-server.sh <demo server program> <command> [arguments...]
#
# starts the demo server on 127.0.0.1 (state in ${XDG_DATA_HOME:-~/.local/share}/tolvek-demo),
# runs the command with TOLVEK_HOMESERVER set to the server's address, and stops the server when
# the command ends, when this script is interrupted (Ctrl+C) or when it is killed outright. Exits
# with the command's status.
set -euo pipefail
server="$1"
shift

# The server prints "listening on <url>" once it accepts connections. --exit-with-parent takes it
# down with this script even when the script gets no chance to stop it.
exec {server_out}< <(exec "$server" --exit-with-parent)
server_pid=$!
stop_server() {
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
}
trap stop_server EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if ! read -r -t 120 listening <&"$server_out" || [[ "$listening" != "listening on http://127.0.0.1:"* ]]; then
  echo "with-demo-server.sh: the demo server did not start" >&2
  exit 1
fi
read -r -t 10 account <&"$server_out" || account="account: ?"
exec {server_out}<&-
export TOLVEK_HOMESERVER="${listening#listening on }"
echo "Demo server at $TOLVEK_HOMESERVER, demo account (user name / password): ${account#account: }" >&2
"$@"

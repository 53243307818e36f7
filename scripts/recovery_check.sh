#!/usr/bin/env bash
# The end-to-end check of a Recovery round (run by "bash scripts/run.sh
# --check" once the game folder is installed): a dedicated server on the demo
# map Depot_VS and two clients that join it, one per team. The server's
# console grants the spy a hack and cuts the clock; the round must go
# through pre-game, the round start, the hack, the victory and post-game,
# and the server must write both players' progression files.
#
# It runs in a scratch copy of the game folder (argument 1) whose settings
# keep every socket on this machine: the game port and the LAN query port
# are free ports, not the ones the settings name. Everything it starts is
# stopped when it ends. Exit status 0 when every step was seen.
set -euo pipefail

game="$(cd "$1" && pwd)"
limit="${MG_CHECK_SECONDS:-180}" # per step

work="$(mktemp -d "${TMPDIR:-/tmp}/recovery-check.XXXXXX")"
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# A copy of its own: the copies of the program rewrite their settings when they end.
mkdir -p "$work/game"
cp -a "$game/." "$work/game/"
system="$work/game/System"

free_udp_port() {
  python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Sets Key=Value in [Section] of an ini file (adding either when missing).
set_ini() {
  python3 - "$@" <<'EOF'
import sys
path, section, key, value = sys.argv[1:5]
with open(path, encoding="utf-8", errors="surrogateescape", newline="") as f:
    lines = f.read().splitlines()
out, in_section, done = [], False, False
for line in lines:
    stripped = line.strip()
    if stripped.startswith("[") and stripped.endswith("]"):
        if in_section and not done:
            out.append(f"{key}={value}")
            done = True
        in_section = stripped[1:-1] == section
    elif in_section and not done and stripped.split("=", 1)[0] == key:
        out.append(f"{key}={value}")
        done = True
        continue
    out.append(line)
if not done:
    if not in_section:
        out.append(f"[{section}]")
    out.append(f"{key}={value}")
with open(path, "w", encoding="utf-8", errors="surrogateescape", newline="") as f:
    f.write("\r\n".join(out) + "\r\n")
EOF
}

ini="$system/Default.ini"
set_ini "$ini" NetworkThread Port 0
set_ini "$ini" NetworkThread BindAddress ""
set_ini "$ini" NetworkThread LoopbackOnly True
set_ini "$ini" PeerManager LanQueryPort "$(free_udp_port)"
set_ini "$ini" URL LocalMap Depot_VS.mgx
set_ini "$ini" FirstRun FirstRun 0
# The clients draw on the recording backend: no display is needed.
set_ini "$ini" D3DDrv.D3DRenderDevice GraphicsBackend Recording
export MARROWGATE_DATA_HOME="$work/datahome"
mkdir -p "$MARROWGATE_DATA_HOME"

# Starts a copy of the program named $1 with the remaining arguments, its
# standard input a pipe kept open (write lines with `say`), its output in $work/$1.out.
declare -A pid_of
start() {
  local name="$1"
  shift
  mkfifo "$work/$name.in"
  # Opened for reading and writing, which does not wait for the copy.
  eval "exec {fd_$name}<>\"$work/$name.in\""
  (cd "$system" && exec ./Marrowgate "$@" <"$work/$name.in" >"$work/$name.out" 2>"$work/$name.err") &
  pids+=("$!")
  pid_of[$name]=$!
}
say() {
  local fd="fd_$1"
  printf '%s\n' "$2" >&"${!fd}"
}

fail() {
  echo "check: FAILED: $1" >&2
  local name
  for name in server spy merc; do
    if [ -f "$work/$name.out" ]; then
      echo "--- the end of the $name's log:" >&2
      tail -n 30 "$work/$name.out" >&2
    fi
  done
  exit 1
}

# Waits until the copy's log holds the text.
expect() {
  local name="$1" text="$2" waited=0
  until grep -qF -- "$text" "$work/$name.out" 2>/dev/null; do
    if ! kill -0 "${pid_of[$name]}" 2>/dev/null; then
      grep -qF -- "$text" "$work/$name.out" 2>/dev/null && break
      fail "the $name ended before \"$text\""
    fi
    if [ "$waited" -ge $((limit * 10)) ]; then
      fail "no \"$text\" in the $name's log within ${limit}s"
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  echo "check: $name: $text"
}

# Every copy with -NewWindow: without it a copy hands its command line to a
# copy of the program already running on this machine and ends.
start server -SERVER -LOG -NewWindow
expect server "Network: listening on UDP port "
expect server "Map loaded"
expect server "Versus: pre-game"
port="$(sed -n 's/.*Network: listening on UDP port \([0-9]*\).*/\1/p' "$work/server.out" | head -n 1)"
[ -n "$port" ] && [ "$port" -gt 0 ] || fail "the server's port is unknown"

start spy "127.0.0.1:$port?Name=Ann?Team=0" -nosound -LOG -NewWindow
expect server "Versus: Ann joins team 0 as PawnSpy"
start merc "127.0.0.1:$port?Name=Bob?Team=1" -nosound -LOG -NewWindow
expect server "Versus: Bob joins team 1 as PawnMerc"
expect server "Versus: the round starts"

say server "CHEAT Ann HACK=1"
expect server "Versus: cheat: Ann hack 1"
say server "CHEAT TIME=5"
expect server "Versus: 5 seconds left on the clock"
expect server "Versus: victory of team"
expect server "Versus: post-game"
expect server "Versus: progression of Ann saved"
expect server "Versus: progression of Bob saved"

for player in Ann Bob; do
  files="$(find "$MARROWGATE_DATA_HOME" -type f -name "*$player*" -size +0 | wc -l)"
  [ "$files" -eq 1 ] || fail "$files progression files of $player (expected 1)"
  echo "check: $player's progression file written"
done
for phase in "Versus: pre-game" "Versus: post-game"; do
  count="$(grep -cF -- "$phase" "$work/server.out")"
  [ "$count" -eq 1 ] || fail "\"$phase\" $count times in the server's log (expected once)"
done

say spy EXIT
say merc EXIT
say server EXIT
status=0
for pid in "${pids[@]}"; do
  wait "$pid" || status=$?
done
pids=()
[ "$status" -eq 0 ] || fail "a copy of the program ended with status $status"
echo "check: passed (a Recovery round on Depot_VS: two clients, hack, victory, post-game, progression saved)"

#!/usr/bin/env bash
# scripts/with-devdb gives each run a database server of its own: two runs at once get two
# servers, the first to end leaves the other's answering, each server and its folder go with its
# run, the command's exit status is kept, and a server the caller names is used as it is.
#   with_devdb_test.sh SCRIPT PING
set -uo pipefail
script=$1
ping=$2
root=$(cd "$(dirname "$script")/.." && pwd)
scratch=$(mktemp -d)
first=
# A run that a failed case leaves waiting is ended (its server goes with it).
trap '[ -n "$first" ] && kill "$first" 2>/dev/null; exec 4>&- 5>&-; rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
answers() { "$ping" "$1/?serverSelectionTimeoutMS=500" >/dev/null 2>&1; }
unset MARROWVALE_MONGODB_URI

# The commands tell the test their database address on a pipe, and the first one waits on a
# second pipe until the test lets it end; reads are bounded, so a run that never comes fails.
mkfifo "$scratch/events" "$scratch/gate"
exec 4<>"$scratch/events" 5<>"$scratch/gate"

"$script" sh -c 'echo "$MARROWVALE_MONGODB_URI" >"$0"; read -r _ <"$1"; exit 7' \
  "$scratch/events" "$scratch/gate" >/dev/null 2>&1 &
first=$!
read -r -t 60 -u 4 first_uri || fail "the first run's command did not start"
"$script" sh -c 'echo "$MARROWVALE_MONGODB_URI" >"$0"' "$scratch/events" >/dev/null 2>&1 ||
  fail "the second run failed"
read -r -t 60 -u 4 second_uri || fail "the second run's command did not start"

[ -n "$first_uri" ] || fail "the command was given no database address"
[ "$first_uri" != "$second_uri" ] || fail "two runs at once share the server $first_uri"
answers "$first_uri" || fail "the second run's end stopped the first run's server $first_uri"
answers "$second_uri" && fail "the second run's server $second_uri outlives its run"
# A run's folder under build/ is known by the address its start log names.
folder_of() { grep -l -s -F "up at $1 " "$root"/build/devdb-run.*/start.log; }
folder_of "$first_uri" >/dev/null || fail "the first run keeps no folder of its own under build/"

echo >&5
wait "$first"
status=$?
[ "$status" -eq 7 ] || fail "the command's exit status 7 came back as $status"
answers "$first_uri" && fail "the first run's server $first_uri outlives its run"
folder_of "$first_uri" && fail "the first run's folder was left under build/"

named=$(MARROWVALE_MONGODB_URI=mongodb://127.0.0.1:9 "$script" sh -c 'echo "$MARROWVALE_MONGODB_URI"')
[ "$named" = mongodb://127.0.0.1:9 ] || fail "the server the caller names became $named"
echo "with-devdb: all cases pass"

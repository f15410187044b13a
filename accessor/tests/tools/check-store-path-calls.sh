#!/usr/bin/env bash
# Runs the export and the import of the demo camera, then k2xdb add-album
# and list on its album database, under strace, and fails when any of them
# names an entry of the camera's album database ("DBFILES", "DBFILES.tmp",
# "DBFILES.bak" or a file in them) by its path text instead of relative to
# a folder descriptor it holds. Exits 77 (skipped) without strace.
#
# usage: check-store-path-calls.sh BUILD
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
if [[ $# -ne 1 ]]; then
  echo "usage: $0 BUILD" >&2
  exit 2
fi
if ! command -v strace >/dev/null; then
  echo "strace is not installed" >&2
  exit 77
fi
export KAVO_DEMO_BUILD=$(cd "$1" && pwd)
source "$root/scripts/demo-common.sh"
demo_find_programs "$root"
k2xdb=$KAVO_DEMO_BUILD/outside/fsk/k2xdb/k2xdb
demo_make_folder check-store-path-calls 0
calls=%file,unlinkat,renameat2

# strace's log of one run: trace BEFORE... -- the run's words.
traced() {
  local log=$1
  shift
  # The leak checker of a sanitizer build cannot run under ptrace.
  ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
    strace -f -e trace=$calls -o "$log" "$@" </dev/null >/dev/null 2>"$log.err"
}

# The calls of log that name a store entry: by descriptor (a call "...at"
# with a folder descriptor) or by path text (any other, the descriptor's
# own name read from /proc left out).
by_descriptor() { grep -E 'DBFILES' "$1" | grep -cE '^[0-9]+ +[a-z0-9]+at2?\([0-9]+,'; }
by_text() {
  grep -E 'DBFILES' "$1" | grep -vE '^[0-9]+ +[a-z0-9]+at2?\([0-9]+,' | grep -v 'readlink("/proc/' | grep -v '^[0-9]* *execve('
}

failed=0
check() {
  local name=$1 log=$2 status=$3
  if [[ $status -ne 0 ]]; then
    echo "$name ended with $status:" >&2
    cat "$log.err" >&2
    failed=1
  fi
  local descriptors
  descriptors=$(by_descriptor "$log")
  if [[ $descriptors -eq 0 ]]; then
    echo "$name: no call reached the album database" >&2
    failed=1
  fi
  local texts
  texts=$(by_text "$log")
  if [[ -n $texts ]]; then
    echo "$name names the album database by path:" >&2
    echo "$texts" >&2
    failed=1
  fi
}

top=$T
# Each flow in a folder of its own, the programs' environment in it.
T=$top/export
mkdir -p "$T"
demo_point_environment_into_folder "$T/home"
"$k2demo" setup "$T" >/dev/null
status=0
traced "$top/export.log" "$accessor" -export "$T/h.xml" --yes || status=$?
check export "$top/export.log" "$status"

T=$top/import
mkdir -p "$T"
demo_point_environment_into_folder "$T/home"
"$k2demo" setup-import "$T" >/dev/null
status=0
traced "$top/import.log" "$accessor" -import "$T/cam" --yes || status=$?
check import "$top/import.log" "$status"

status=0
traced "$top/add-album.log" "$k2xdb" add-album "$T/cam/DBFILES" Trip || status=$?
check "k2xdb add-album" "$top/add-album.log" "$status"
status=0
traced "$top/list.log" "$k2xdb" list "$T/cam/DBFILES" || status=$?
check "k2xdb list" "$top/list.log" "$status"
T=$top
exit $failed

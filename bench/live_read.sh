#!/usr/bin/env bash
# What `migrel convert --live` costs a syslog server that keeps writing its
# storage, and what it costs the conversion, each against a baseline in the
# same run. migrel-live-writer plays the server: --rate messages per second
# (default 1,000) into a rollback-journal bank (warnings.bank) and a WAL bank
# (info.bank), each message its own transaction, with a busy timeout of 2 s.
# Per round, on a generated storage of --messages messages (default
# 1,000,000):
#   live    the server writes while `migrel convert --live` runs; the server's
#           longest wait for a lock and longest insert, its SQLITE_BUSY
#           failures, and the summary's longest read (how long one read held
#           the banks) and its count of messages that arrived later
#   alone   the server writes for as long, with no reader: its own waits
#   stopped `migrel convert` of the same storage with the server stopped
# Reported: the medians over --rounds rounds (default 3), the live pass's
# time against the stopped one's, and the server's longest waits with the
# reader against without.
#
#   bench/live_read.sh [--messages N] [--rate N] [--rounds N] [--work DIR]
#
# Needs the default build (cmake --preset default && cmake --build --preset default).
set -euo pipefail
cd "$(dirname "$0")/.."
args="$*"
bin=build/default
work=/tmp/migrel-live-read
messages=1000000
rate=1000
rounds=3
while [[ $# -gt 0 ]]; do
  case "$1" in
    --messages) messages=$2; shift ;;
    --rate) rate=$2; shift ;;
    --rounds) rounds=$2; shift ;;
    --work) work=$2; shift ;;
    *) echo "usage: $0 [--messages N] [--rate N] [--rounds N] [--work DIR]" >&2; exit 2 ;;
  esac
  shift
done
for tool in "$bin/src/cli/migrel" "$bin/tools/migrel-make-legacy" "$bin/tools/migrel-live-writer"; do
  [[ -x $tool ]] || { echo "missing $tool: build the default preset first" >&2; exit 1; }
done
command -v sqlite3 >/dev/null && command -v python3 >/dev/null ||
  { echo "needs sqlite3 and python3 (scripts/setup)" >&2; exit 1; }

echo "command: bench/live_read.sh $args"
echo "date:    $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)," \
  "$(awk '/MemTotal/ {printf "%.1f GB", $2 / 1048576}' /proc/meminfo), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "commit:  $(git rev-parse --short HEAD 2>/dev/null || echo unknown)"
echo "server:  $rate messages/s into warnings.bank (rollback journal) and info.bank (WAL)"

rm -rf "$work"
mkdir -p "$work"
"$bin/tools/migrel-make-legacy" --folder "$work/pristine" --messages "$messages" --sources 50 \
  --days 7 >/dev/null
sqlite3 "$work/pristine/info.bank" 'PRAGMA journal_mode = WAL;' >/dev/null

# The value after `key` in the writer's report $1.
figure() { awk -v k="$2" '$1 == k {print $2}' "$1"; }
median() { sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
now() { date +%s.%N; }

for ((round = 1; round <= rounds; ++round)); do
  rm -rf "$work/legacy" "$work/storage" "$work/stopped"
  cp -r "$work/pristine" "$work/legacy"

  # stopped: the storage as the server left it, converted without it.
  started=$(now)
  "$bin/src/cli/migrel" convert -s "$work/pristine" -d "$work/stopped" --yes --quiet >/dev/null
  echo "$(now) - $started" | bc >>"$work/stopped.s"

  # live: the server writes for the whole pass.
  rm -f "$work/stop"
  "$bin/tools/migrel-live-writer" --folder "$work/legacy" --rate "$rate" --stop-file "$work/stop" \
    >"$work/writer-live.txt" &
  writer=$!
  started=$(now)
  "$bin/src/cli/migrel" convert -s "$work/legacy" -d "$work/storage" --live --yes --quiet \
    --summary "$work/summary.json" >/dev/null
  elapsed=$(echo "$(now) - $started" | bc)
  touch "$work/stop"
  wait "$writer" || echo "round $round: the server failed (see $work/writer-live.txt)" >&2
  echo "$elapsed" >>"$work/live.s"
  python3 - "$work/summary.json" >>"$work/summary.txt" <<'PY'
import json, sys
j = json.load(open(sys.argv[1]))
print(j["live"]["longestReadMs"], j["live"]["arrivedAfterRead"], j["messages"]["converted"],
      j["check"]["passed"])
PY

  # alone: the server writes as long, nothing reads.
  "$bin/tools/migrel-live-writer" --folder "$work/legacy" --rate "$rate" --seconds "$elapsed" \
    >"$work/writer-alone.txt"
  for kind in live alone; do
    for key in longest_wait_ms longest_insert_ms busy inserted; do
      figure "$work/writer-$kind.txt" $key >>"$work/$kind.$key"
    done
  done
done

stopped=$(median <"$work/stopped.s")
live=$(median <"$work/live.s")
read -r longest arrived converted passed < <(awk '{print $1}' "$work/summary.txt" | median |
  xargs -I{} awk -v m={} '$1 == m {print; exit}' "$work/summary.txt")
printf '\n== %s messages, median of %s rounds\n' "$messages" "$rounds"
printf '  stopped convert   %8.2f s\n' "$stopped"
printf '  live convert      %8.2f s   (%s converted, %s arrived later, check passed: %s)\n' \
  "$live" "$converted" "$arrived" "$passed"
printf '  time ratio live/stopped %.2f\n' "$(echo "$live / $stopped" | bc -l)"
printf '  longest read of the live pass  %.2f ms (median over rounds; max %.2f ms)\n' "$longest" \
  "$(awk '{print $1}' "$work/summary.txt" | sort -g | tail -1)"
for key in longest_wait_ms longest_insert_ms; do
  with=$(median <"$work/live.$key")
  without=$(median <"$work/alone.$key")
  printf '  server %-18s with the live pass %8.2f ms (max %.2f), alone %8.2f ms (max %.2f)\n' \
    "$key" "$with" "$(sort -g "$work/live.$key" | tail -1)" "$without" \
    "$(sort -g "$work/alone.$key" | tail -1)"
done
printf '  server SQLITE_BUSY failures: with the live pass %s, alone %s (all rounds)\n' \
  "$(paste -sd+ "$work/live.busy" | bc)" "$(paste -sd+ "$work/alone.busy" | bc)"

#!/usr/bin/env bash
# What checkpoints cost and how fast a catch-up is, whole-process runs timed
# in one run:
#   convert      migrel convert as users run it (checkpoints every 5 s, data
#                files that survive a power cut whole, read-back check)
#   frequent     convert with a checkpoint every 500 ms (so that a run of a
#                few seconds makes several: what each one costs)
#   nocheckpoint the same without checkpoints (--no-checkpoints: data files
#                written without waiting for the disk, the record only at the
#                start and the end) -- the conversion as it was before them
#   continue     migrel convert --continue after a finished conversion, with
#                NEW messages more in the source (the 5.x server received
#                them meanwhile), check included
# on a generated storage of MESSAGES messages (default 2,000,000; the first
# conversion reads it without its newest NEW, default 10,000). convert and
# frequent and nocheckpoint alternate for --rounds rounds (default 3); each
# continue starts from a copy of the storage a convert left. Medians and the
# ratios convert/nocheckpoint and frequent/nocheckpoint (the cost of
# checkpoints, above 1 means slower) and continue/convert (target: at most
# 1/20).
#
#   bench/continue.sh [--messages N] [--new N] [--rounds N] [--work DIR]
#
# Needs the default build (cmake --preset default && cmake --build --preset default).
set -euo pipefail
cd "$(dirname "$0")/.."
args="$*"
bin=build/default
work=/tmp/migrel-continue-bench
rounds=3
messages=2000000
new=10000
while [[ $# -gt 0 ]]; do
  case "$1" in
    --messages) messages=$2; shift ;;
    --new) new=$2; shift ;;
    --rounds) rounds=$2; shift ;;
    --work) work=$2; shift ;;
    *) echo "usage: $0 [--messages N] [--new N] [--rounds N] [--work DIR]" >&2; exit 2 ;;
  esac
  shift
done
for tool in "$bin/src/cli/migrel" "$bin/tools/migrel-make-legacy"; do
  [[ -x $tool ]] || { echo "missing $tool: build the default preset first" >&2; exit 1; }
done
command -v sqlite3 >/dev/null && [[ -x /usr/bin/time ]] ||
  { echo "needs sqlite3 and /usr/bin/time (scripts/setup)" >&2; exit 1; }
migrel=$bin/src/cli/migrel

echo "command: bench/continue.sh $args"
echo "date:    $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)," \
  "$(awk '/MemTotal/ {printf "%.1f GB", $2 / 1048576}' /proc/meminfo), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "commit:  $(git rev-parse --short HEAD 2>/dev/null || echo unknown)"

rm -rf "$work"
mkdir -p "$work"

# Runs "$@" with stdout and stderr dropped; prints the seconds it took.
measure() {
  /usr/bin/time -f '%e' -o "$work/time.txt" "$@" >"$work/stdout.txt" 2>"$work/stderr.txt" || {
    echo "failed: $*" >&2
    tail -5 "$work/stderr.txt" "$work/stdout.txt" >&2
    exit 1
  }
  cat "$work/time.txt"
}

median() { tr ' ' '\n' | sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

# The source as the server holds it now, and as it was at the first conversion.
total=$((messages + new))
"$bin/tools/migrel-make-legacy" --folder "$work/now" --sources 50 --messages "$total" \
  --from 2024-01-01 --days 60 --seed 11 >/dev/null
cp -a "$work/now" "$work/then"
banks="errors warnings notices info debug"
attach=""
union=""
for bank in $banks; do
  attach+="ATTACH '$work/then/$bank.bank' AS $bank;"
  union+="${union:+ UNION ALL }SELECT Tm FROM $bank.Syslog"
done
cutoff=$(sqlite3 :memory: "$attach SELECT Tm FROM ($union) ORDER BY Tm DESC LIMIT 1 OFFSET $((new - 1));")
for bank in $banks; do
  sqlite3 "$work/then/$bank.bank" "DELETE FROM Syslog WHERE Tm >= $cutoff;"
done
held=$(sqlite3 :memory: "$attach SELECT count(*) FROM ($union);")
echo "source:  $total messages now, $held at the first conversion ($((total - held)) new)"

run_convert() {  # destination [extra options...]
  local to=$1
  shift
  rm -rf "$to"
  sync  # what was written before is no part of this run's flushes
  measure "$migrel" convert -s "$work/then" -d "$to" --time-zone Europe/Berlin --yes --quiet "$@"
}

converted=()
frequent=()
plain=()
for ((r = 1; r <= rounds; r++)); do
  converted+=("$(run_convert "$work/storage")")
  frequent+=("$(run_convert "$work/frequent" --checkpoint-interval 500)")
  plain+=("$(run_convert "$work/plain" --no-checkpoints)")
done
rm -rf "$work/plain" "$work/frequent"

caught=()
for ((r = 1; r <= rounds; r++)); do
  rm -rf "$work/caught"
  cp -a "$work/storage" "$work/caught"
  sync  # the copy is no part of the continue's flushes
  caught+=("$(measure "$migrel" convert -s "$work/now" -d "$work/caught" --continue --quiet)")
done
grep -E "Messages converted|Check:" "$work/stdout.txt" | sed 's/^ */  continue: /'

c=$(echo "${converted[*]}" | median)
f=$(echo "${frequent[*]}" | median)
p=$(echo "${plain[*]}" | median)
u=$(echo "${caught[*]}" | median)
echo "== $held messages, then $((total - held)) more (median of $rounds)"
printf '  convert       %8.2f s   (%s)\n' "$c" "${converted[*]}"
printf '  frequent      %8.2f s   (%s)\n' "$f" "${frequent[*]}"
printf '  nocheckpoint  %8.2f s   (%s)\n' "$p" "${plain[*]}"
printf '  continue      %8.2f s   (%s)\n' "$u" "${caught[*]}"
awk -v c="$c" -v f="$f" -v p="$p" -v u="$u" 'BEGIN {
  printf "  checkpoint cost: convert/nocheckpoint %.3f, frequent/nocheckpoint %.3f\n", c / p, f / p
  printf "  catch-up: continue/convert %.4f (1/%.0f)\n", u / c, c / u
}'

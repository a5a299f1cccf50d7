#!/usr/bin/env bash
# Whole-process peak memory of `migrel convert` (with its read-back check) on
# storages of long messages, each against a baseline in the same run: the
# same number of messages of the usual mix (100-300 bytes), converted by the
# same binary. Reported per storage: wall time and peak RSS (/usr/bin/time -v's
# maximum resident set size) of both, and their ratio. --against BIN also
# converts each long storage with another migrel binary (a build of an earlier
# commit) as "before". --large adds 800 messages of 5 MB.
#
#   bench/long_messages.sh [--large] [--work DIR] [--against BIN]
#
# The storages (about 7 GB, 11 GB with --large) are generated once into the
# work folder and kept. Needs the default build.
set -euo pipefail
cd "$(dirname "$0")/.."
args="$*"
bin=build/default
work=/tmp/migrel-long-messages
against=
# name messages smallest-body largest-body (bytes)
cases=("300x5MB 300 5000000 5000000"
       "40x50MB 40 50000000 50000000"
       "10x64MB 10 64000000 64000000"
       "60x1KB-64MB 60 1000 64000000"
       "200x4-8MB 200 4000000 8300000"
       "10000x50-200KB 10000 50000 200000")
while [[ $# -gt 0 ]]; do
  case "$1" in
    --large) cases+=("800x5MB 800 5000000 5000000") ;;
    --work) work=$2; shift ;;
    --against) against=$2; shift ;;
    *) echo "usage: $0 [--large] [--work DIR] [--against BIN]" >&2; exit 2 ;;
  esac
  shift
done
for tool in "$bin/src/cli/migrel" "$bin/tools/migrel-make-legacy"; do
  [[ -x $tool ]] || { echo "missing $tool: build the default preset first" >&2; exit 1; }
done
[[ -z $against || -x $against ]] || { echo "--against: $against is not an executable" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "needs /usr/bin/time (scripts/setup)" >&2; exit 1; }

echo "command: bench/long_messages.sh $args"
echo "date:    $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)," \
  "$(awk '/MemTotal/ {printf "%.1f GB", $2 / 1048576}' /proc/meminfo), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "commit:  $(git rev-parse --short HEAD 2>/dev/null || echo unknown)"
mkdir -p "$work"

# Converts legacy folder $1 with binary $2; prints "seconds peak-RSS-kB".
convert() {
  rm -rf "$work/storage"
  /usr/bin/time -v -o "$work/time.txt" "$2" convert -s "$1" -d "$work/storage" \
    --time-zone Europe/Berlin --yes --quiet >/dev/null 2>"$work/stderr.txt" || {
    echo "failed: $2 convert -s $1" >&2
    tail -5 "$work/stderr.txt" >&2
    exit 1
  }
  awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0
                                          for (i = 1; i <= n; ++i) s = s * 60 + t[i] }
              /Maximum resident set size/ { m = $2 }
              END { printf "%.2f %d\n", s, m }' "$work/time.txt"
}

make_legacy() {  # folder messages [min max]
  [[ -f $1/info.bank ]] && return
  "$bin/tools/migrel-make-legacy" --folder "$1" --messages "$2" --sources 40 \
    ${3:+--body-bytes "$3" --body-bytes-max "$4"} >/dev/null
}

mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
printf '\n%-16s %8s %11s   %8s %11s   %9s' storage long "peak RSS" short "peak RSS" "long/short"
[[ -z $against ]] || printf '   %8s %11s %13s' before "peak RSS" "after/before"
echo
for c in "${cases[@]}"; do
  read -r name n lo hi <<<"$c"
  make_legacy "$work/legacy-$name" "$n" "$lo" "$hi"
  make_legacy "$work/legacy-short-$n" "$n"
  read -r ls lm < <(convert "$work/legacy-$name" "$bin/src/cli/migrel")
  read -r ss sm < <(convert "$work/legacy-short-$n" "$bin/src/cli/migrel")
  printf '%-16s %7.2fs %8s MB   %7.2fs %8s MB   %8.2f x' "$name" "$ls" "$(mb "$lm")" "$ss" \
    "$(mb "$sm")" "$(awk -v a="$lm" -v b="$sm" 'BEGIN { print a / b }')"
  if [[ -n $against ]]; then
    read -r bs bm < <(convert "$work/legacy-$name" "$against")
    printf '   %7.2fs %8s MB %11.3f x' "$bs" "$(mb "$bm")" \
      "$(awk -v a="$lm" -v b="$bm" 'BEGIN { print a / b }')"
  fi
  echo
done
echo
echo "peak RSS: /usr/bin/time -v's maximum resident set size (MB of 1024 kB); long/short: the"
echo "long storage's peak over that of as many short messages, both converted in this run"

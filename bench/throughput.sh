#!/usr/bin/env bash
# Whole-process throughput of `migrel convert` as users run it (with its
# read-back check) against two baselines timed in the same run, alternately:
#   limit  bench's sqlite-copy-limit: the five banks merged by time into one
#          data file in one transaction, the least SQLite work of a conversion
#   shell  the sqlite3 shell copying the same rows (ORDER BY Tm over a UNION
#          ALL) into one WAL file with the data-file schema, one transaction,
#          each row's PRI parsed in SQL as the conversion parses it (real
#          severities and facilities, both indexes kept up row by row)
# on generated storages of 100,000 and 1,000,000 messages (and 10,000,000
# with --large). Each size is run --rounds times (default 3) in the order
# convert, limit, shell, convert, ...; the medians are reported with rates,
# ratios, peak RSS and the time ratio between the sizes. --start also times a
# conversion of 10,000 sources with 20,000 messages (the start dominates).
# --against BIN also times another migrel binary (a build of an earlier
# commit) in each round as "before", so that a change is measured against its
# base in the same run: "convert/before" above 1 means the change is faster.
#
#   bench/throughput.sh [--large] [--start] [--rounds N] [--work DIR] [--against BIN]
#
# Needs the default build (cmake --preset default && cmake --build --preset default).
set -euo pipefail
cd "$(dirname "$0")/.."
args="$*"
bin=build/default
work=/tmp/migrel-throughput
rounds=3
sizes=(100000 1000000)
start=0
against=
while [[ $# -gt 0 ]]; do
  case "$1" in
    --large) sizes+=(10000000) ;;
    --start) start=1 ;;
    --rounds) rounds=$2; shift ;;
    --work) work=$2; shift ;;
    --against) against=$2; shift ;;
    *) echo "usage: $0 [--large] [--start] [--rounds N] [--work DIR] [--against BIN]" >&2; exit 2 ;;
  esac
  shift
done
for tool in "$bin/src/cli/migrel" "$bin/tools/migrel-make-legacy" "$bin/bench/sqlite-copy-limit"; do
  [[ -x $tool ]] || { echo "missing $tool: build the default preset first" >&2; exit 1; }
done
[[ -z $against || -x $against ]] || { echo "--against: $against is not an executable" >&2; exit 1; }
tools=(convert limit shell)
[[ -z $against ]] || tools+=(before)
command -v sqlite3 >/dev/null && [[ -x /usr/bin/time ]] ||
  { echo "needs sqlite3 and /usr/bin/time (scripts/setup)" >&2; exit 1; }

echo "command: bench/throughput.sh $args"
echo "date:    $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)," \
  "$(awk '/MemTotal/ {printf "%.1f GB", $2 / 1048576}' /proc/meminfo), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "commit:  $(git rev-parse --short HEAD 2>/dev/null || echo unknown)"

mkdir -p "$work"

# Runs "$@" with stdout and stderr dropped; prints "seconds peak-RSS-kB".
measure() {
  /usr/bin/time -f '%e %M' -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" || {
    echo "failed: $*" >&2
    tail -5 "$work/stderr.txt" >&2
    exit 1
  }
  cat "$work/time.txt"
}

convert() {  # legacy-folder [migrel-binary]
  rm -rf "$work/storage"
  measure "${2:-$bin/src/cli/migrel}" convert -s "$1" -d "$work/storage" --time-zone Europe/Berlin \
    --yes --quiet
}
limit() {
  rm -f "$work/limit.zrd"*
  measure "$bin/bench/sqlite-copy-limit" "$1" "$work/limit.zrd"
}
shell_copy() {
  rm -f "$work/shell.zrd"*
  cat >"$work/shell.sql" <<SQL
PRAGMA journal_mode=WAL;
PRAGMA synchronous=NORMAL;
CREATE TABLE Syslogs (Tm INTEGER PRIMARY KEY, Sev INTEGER, Fac INTEGER, Orig INTEGER, Frm TEXT, Msg TEXT);
CREATE TABLE Stats (N INTEGER PRIMARY KEY, Count INTEGER DEFAULT 0);
CREATE INDEX ByOrigBySev ON Syslogs (Orig,Sev);
CREATE INDEX BySev ON Syslogs (Sev);
ATTACH '$1/errors.bank' AS b0;
ATTACH '$1/warnings.bank' AS b1;
ATTACH '$1/notices.bank' AS b2;
ATTACH '$1/info.bank' AS b3;
ATTACH '$1/debug.bank' AS b4;
BEGIN;
-- Each row's PRI parsed as the conversion parses it: '<', one to three ASCII
-- digits and '>' at the start of the Msg blob (the value modulo 256), taken
-- off the text (blob literals: a blob never equals a text);
-- without one, facility local0 (16) and the bank's own severity. Real
-- severities and facilities make both indexes grow at their insertion points.
INSERT OR IGNORE INTO Syslogs
SELECT Tm / 10, CASE WHEN ok THEN pri & 7 ELSE bsev END, CASE WHEN ok THEN pri >> 3 ELSE 16 END,
       Src, '', CAST(CASE WHEN ok THEN substr(Msg, p + 1) ELSE Msg END AS TEXT) FROM (
  SELECT *, CAST(substr(Msg, 2, p - 2) AS INTEGER) % 256 AS pri FROM (
    SELECT *, substr(Msg, 1, 1) = x'3C' AND p BETWEEN 3 AND 5 AND
              CAST(substr(Msg, 2, p - 2) AS TEXT) NOT GLOB '*[^0-9]*' AS ok FROM (
      SELECT *, instr(substr(Msg, 1, 5), x'3E') AS p FROM (
        SELECT Tm, Src, Msg, 3 AS bsev FROM b0.Syslog UNION ALL
        SELECT Tm, Src, Msg, 4 FROM b1.Syslog UNION ALL
        SELECT Tm, Src, Msg, 5 FROM b2.Syslog UNION ALL
        SELECT Tm, Src, Msg, 6 FROM b3.Syslog UNION ALL
        SELECT Tm, Src, Msg, 7 FROM b4.Syslog ORDER BY Tm))));
COMMIT;
SQL
  measure sqlite3 "$work/shell.zrd" ".read $work/shell.sql"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

declare -A seconds rss
for n in "${sizes[@]}"; do
  legacy="$work/legacy-$n"
  [[ -f $legacy/info.bank ]] ||
    "$bin/tools/migrel-make-legacy" --folder "$legacy" --messages "$n" --sources 40 >/dev/null
  : >"$work/runs.txt"
  for ((r = 1; r <= rounds; ++r)); do
    echo "convert $(convert "$legacy")" >>"$work/runs.txt"
    echo "limit $(limit "$legacy")" >>"$work/runs.txt"
    echo "shell $(shell_copy "$legacy")" >>"$work/runs.txt"
    [[ -z $against ]] || echo "before $(convert "$legacy" "$against")" >>"$work/runs.txt"
  done
  for tool in "${tools[@]}"; do
    seconds[$tool,$n]=$(awk -v t=$tool '$1 == t { print $2 }' "$work/runs.txt" | median)
    rss[$tool,$n]=$(awk -v t=$tool '$1 == t { print $3 }' "$work/runs.txt" | median)
  done
  du_storage=$(du -sb "$work/storage" | cut -f1)
  du_files=$(find "$work/storage" -name '*.zrd' -o -name storage.index | xargs du -cb | tail -1 | cut -f1)
  echo
  echo "== $n messages (median of $rounds alternating runs)"
  for tool in "${tools[@]}"; do
    awk -v t=$tool -v n=$n -v s=${seconds[$tool,$n]} -v m=${rss[$tool,$n]} \
      'BEGIN { printf "  %-8s %8.2f s %10.0f msg/s   peak RSS %6.1f MB\n", t, s, n / s, m / 1024 }'
  done
  awk -v c=${seconds[convert,$n]} -v l=${seconds[limit,$n]} -v s=${seconds[shell,$n]} \
    -v d=$du_storage -v f=$du_files 'BEGIN {
    printf "  rate ratios: convert/shell %.2f   convert/limit %.2f\n", s / c, l / c
    printf "  destination %.1f MB = %.2f x its data files and index\n", d / 1e6, d / f }'
  [[ -z $against ]] || awk -v c=${seconds[convert,$n]} -v b=${seconds[before,$n]} \
    'BEGIN { printf "  rate ratio against the earlier binary: convert/before %.2f\n", b / c }'
done

if ((${#sizes[@]} > 1)); then
  echo
  echo "== time ratio between sizes (10x the messages)"
  for ((i = 1; i < ${#sizes[@]}; ++i)); do
    a=${sizes[i - 1]} b=${sizes[i]}
    for tool in convert limit shell; do
      awk -v t=$tool -v a=$a -v b=$b -v x=${seconds[$tool,$a]} -v y=${seconds[$tool,$b]} \
        'BEGIN { printf "  %-8s %d -> %d: %.2f x the time\n", t, a, b, y / x }'
    done
  done
fi

if ((start)); then
  legacy="$work/legacy-sources"
  [[ -f $legacy/info.bank ]] ||
    "$bin/tools/migrel-make-legacy" --folder "$legacy" --messages 20000 --sources 10000 >/dev/null
  read -r s m < <(convert "$legacy")
  echo
  echo "== 10,000 sources, 20,000 messages: convert ${s} s, peak RSS $((m / 1024)) MB"
fi

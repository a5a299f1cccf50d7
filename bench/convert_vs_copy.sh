#!/usr/bin/env bash
# Whole-process benchmark of `migrel convert` against a baseline in the same
# run: the sqlite3 shell copying the same rows (Tm, Src, Msg of all five banks),
# time-ordered, into one data-file table with its two indexes in one WAL
# database and one transaction: the least any conversion has to do. Prints
# both wall times and their ratio.
#
#   bench/convert_vs_copy.sh [messages] [work-folder]    (default 1000000, /tmp/migrel-bench)
#
# Needs the default build (scripts/test or scripts/demo builds it).
set -euo pipefail
cd "$(dirname "$0")/.."
messages=${1:-1000000}
work=${2:-/tmp/migrel-bench}
bin=build/default

rm -rf "$work"
mkdir -p "$work"
"$bin/tools/migrel-make-legacy" --folder "$work/legacy" --messages "$messages" --sources 200 >/dev/null

seconds() {
  local s e
  s=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  e=$(date +%s.%N)
  awk -v s="$s" -v e="$e" 'BEGIN { printf "%.3f", e - s }'
}

convert() {
  "$bin/src/cli/migrel" convert -s "$work/legacy" -d "$work/storage" --time-zone Europe/Berlin \
    --yes --quiet --no-verify
}
copy() {
  rm -f "$work/copy.db"*
  sqlite3 "$work/copy.db" <<SQL
PRAGMA journal_mode=WAL;
PRAGMA synchronous=NORMAL;
CREATE TABLE Syslogs (Tm INTEGER PRIMARY KEY, Sev INTEGER, Fac INTEGER, Orig INTEGER, Frm TEXT, Msg TEXT);
CREATE INDEX ByOrigBySev ON Syslogs (Orig,Sev);
CREATE INDEX BySev ON Syslogs (Sev);
ATTACH '$work/legacy/errors.bank' AS b0;
ATTACH '$work/legacy/warnings.bank' AS b1;
ATTACH '$work/legacy/notices.bank' AS b2;
ATTACH '$work/legacy/info.bank' AS b3;
ATTACH '$work/legacy/debug.bank' AS b4;
BEGIN;
INSERT OR IGNORE INTO Syslogs SELECT Tm / 10, 0, 16, Src, '', Msg FROM (
  SELECT Tm, Src, Msg FROM b0.Syslog UNION ALL SELECT Tm, Src, Msg FROM b1.Syslog UNION ALL
  SELECT Tm, Src, Msg FROM b2.Syslog UNION ALL SELECT Tm, Src, Msg FROM b3.Syslog UNION ALL
  SELECT Tm, Src, Msg FROM b4.Syslog ORDER BY Tm);
COMMIT;
SQL
}

base=$(seconds copy)
ours=$(seconds convert)
awk -v n="$messages" -v b="$base" -v o="$ours" 'BEGIN {
  printf "messages: %s\nbaseline (sqlite3 bare copy): %.2f s\nmigrel convert:               %.2f s\n", n, b, o
  printf "ratio: %.2f\n", o / b
}'

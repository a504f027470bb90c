#!/usr/bin/env bash
# What pageidx --whole costs on a 1 GiB text in the page cache, side by side
# with cat TEXT > /dev/null (which only copies the text: the read is the
# floor) and grep -c of a form feed, in one run: the processor time (user
# and system) of the best of eleven runs of each (pageidx once writing a
# new INDEX and once replacing an earlier run's), its ratio to cat's, the
# instructions each executed (perf, where the system lets it count them),
# and the peak resident memory. It prints figures only: its exit status
# says whether it could measure, not whether a goal held.
#
# Builds the release binary in build/bench-run. Needs cmake, ninja, g++,
# python3 and GNU time (apt-get install time); perf (linux-perf) when
# present. The text (1 GiB) goes in $TMPDIR, or /tmp.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/bench-run
command -v /usr/bin/time >/dev/null || {
  echo "whole.sh: GNU time is needed (apt-get install time)" >&2
  exit 1
}
cmake --preset release -B "$build" >/dev/null
cmake --build "$build" --target pageidx >/dev/null
pageidx=$PWD/$build/pageidx

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Pages of 50 lines, about 3,100 bytes each, as a manual or a NEWS file has
# them, to 1 GiB: some 350,000 pages.
python3 - "$work/text.txt" <<'PY'
import sys
line = b"The quick brown fox jumps over the lazy dog again and again.\r\n"
block = bytearray()
page = 0
while len(block) < 1 << 24:
    page += 1
    block += b"\x0cChapter %d: the handbook\r\n" % page + line * 49
with open(sys.argv[1], "wb") as out:
    for _ in range(64):
        out.write(block)
    out.truncate(1 << 30)
PY
text=$work/text.txt
cat "$text" >/dev/null

# The best processor time (user and system), in seconds, of eleven runs
# (wait4, to the microsecond), and the peak resident set, in KiB, of one
# more under GNU time.
best_time=0 peak=0
measure() {
  local out=$work/out
  [[ $1 == cat ]] && out=/dev/null
  peak=$(/usr/bin/time -f %M "$@" 2>&1 >"$out" | tail -n 1)
  read -r best_time < <(python3 - "$@" <<'PY'
import os, subprocess, sys
best, peak = None, 0
for _ in range(11):
    out = open(os.devnull, "wb") if sys.argv[1] == "cat" else \
        open(os.environ["WORK"] + "/out", "wb")
    if os.environ.get("NEW_INDEX"):
        try:
            os.unlink(os.environ["NEW_INDEX"])
        except FileNotFoundError:
            pass
    child = subprocess.Popen(sys.argv[1:], stdout=out)
    _, _, usage = os.wait4(child.pid, 0)
    cpu = usage.ru_utime + usage.ru_stime
    best = cpu if best is None else min(best, cpu)
    peak = max(peak, usage.ru_maxrss)
print("%.4f" % best)
PY
  )
}

instructions() {
  if command -v perf >/dev/null &&
    perf stat -x, -e instructions -o "$work/perf.txt" true 2>/dev/null &&
    grep -q '^[0-9]' "$work/perf.txt"; then
    perf stat -x, -e instructions -o "$work/perf.txt" "$@" >/dev/null 2>&1
    awk -F, '/instructions/ { print $1 }' "$work/perf.txt"
  else
    echo n/a
  fi
}

export WORK=$work
# cat to /dev/null, as the goal has it; grep to a file, since GNU grep stops
# at the first match when its output is /dev/null.
measure cat "$text"
cat_time=$best_time cat_kib=$peak
# Once writing a new INDEX, once replacing the index of an earlier run,
# which is first judged to be a page index.
NEW_INDEX=$work/new.idx measure "$pageidx" --whole "$text" "$work/new.idx"
new_time=$best_time
measure "$pageidx" --whole "$text" "$work/text.idx"
whole_time=$best_time whole_kib=$peak
measure grep -c $'\f' "$text"
grep_time=$best_time grep_kib=$peak
cat_ir=$(instructions cat "$text")
whole_ir=$(instructions "$pageidx" --whole "$text" "$work/text.idx")
grep_ir=$(instructions grep -c $'\f' "$text")
pages=$(grep -c $'\f' "$text")
records=$(($(stat -c %s "$work/text.idx") / 28 - 1))
((records == pages)) ||
  { echo "whole.sh: $records records for $pages pages" >&2; exit 1; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
verdict() { awk "BEGIN { print (($1) ? \"met\" : \"NOT met\") }"; }
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)

echo "date:     $(date -u +%Y-%m-%d)"
echo "machine:  $(uname -m), ${cpu:-unknown CPU}, $(nproc) CPUs, Linux $(uname -r)"
echo "text:     1 GiB in the page cache, $pages pages"
echo
printf '%-28s %10s %8s %16s %10s\n' run "CPU s" ratio instructions "peak KiB"
printf '%-28s %10s %8s %16s %10s\n' "cat TEXT > /dev/null" "$cat_time" 1.00 \
  "$cat_ir" "$cat_kib"
printf '%-28s %10s %8s %16s %10s\n' "pageidx --whole, new INDEX" \
  "$new_time" "$(ratio "$new_time" "$cat_time")" "" ""
printf '%-28s %10s %8s %16s %10s\n' "pageidx --whole, replacing" \
  "$whole_time" "$(ratio "$whole_time" "$cat_time")" "$whole_ir" "$whole_kib"
printf '%-28s %10s %8s %16s %10s\n' "grep -c FORM-FEED TEXT" "$grep_time" \
  "$(ratio "$grep_time" "$cat_time")" "$grep_ir" "$grep_kib"
echo
whole_ratio=$(ratio "$whole_time" "$cat_time")
echo "goal, at most 1.3 x cat: $whole_ratio, $(verdict "$whole_ratio <= 1.3")"
echo "goal, less than grep -c: $whole_time s against $grep_time s," \
  "$(verdict "$whole_time < $grep_time")"

#!/usr/bin/env bash
# What pageidx --whole costs on a 1 GiB text in the page cache, side by side
# with cat TEXT > /dev/null (which only copies the text: the read is the
# floor of any reader) and grep -c of a form feed, in one run: the
# processor time (user and system) of the best of the runs of each, its
# ratio to cat's, the instructions each executed in user space (callgrind,
# which counts the same on a busy machine as on an idle one), and the peak
# resident memory. pageidx runs three times: writing a new INDEX, replacing
# an earlier run's (which is first judged to be a page index), and writing
# to /dev/null. Beside them, "the two searches alone": a few lines of C++
# that read the text in the pieces pageidx reads and run memchr for the
# 0x1A byte and for the form feeds as pageidx does, and nothing else, the
# floor of any scan built on memchr.
#
# The runs take turns, one of each in every round, so that a machine whose
# speed drifts (a virtual one, others' work) slows them all alike; they run
# on one processor (taskset, when present; PIN_CPU picks it, the last one
# by default). ROUNDS (21) sets the rounds. It prints figures only: its
# exit status says whether it could measure, not whether a goal held.
#
# Builds the release binary in build/bench-run. Needs cmake, ninja, g++,
# python3 and GNU time (apt-get install time); valgrind for the
# instructions, taskset (util-linux) to pin the runs, when present. The
# text (1 GiB) goes in $TMPDIR, or /tmp.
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

# The two searches alone, in pieces of the size pageidx reads (half a
# mebibyte) and spans of the size it searches for 0x1A ahead of the form
# feeds (16 KiB).
cat >"$work/searches.cpp" <<'CPP'
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

static unsigned char piece[1 << 19];

int main(int, char **argv) {
  int fd = open(argv[1], O_RDONLY);
  if (fd < 0)
    return 1;
  long pages = 0;
  bool marked = false;
  ssize_t got;
  while ((got = read(fd, piece, sizeof piece)) > 0) {
    for (ssize_t at = 0; at < got; at += 16384) {
      ssize_t end = got - at < 16384 ? got : at + 16384;
      marked = marked || std::memchr(piece + at, 0x1a, end - at) != nullptr;
      for (unsigned char *p = piece + at; (p = static_cast<unsigned char *>(
                                               std::memchr(p, '\f', piece + end - p)));
           ++p)
        ++pages;
    }
  }
  std::printf("%ld %d\n", pages, marked);
  return got < 0;
}
CPP
c++ -O2 -o "$work/searches" "$work/searches.cpp"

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
"$pageidx" --whole "$text" "$work/text.idx" >/dev/null

pin=()
if command -v taskset >/dev/null; then
  pin=(taskset -c "${PIN_CPU:-$(($(nproc) - 1))}")
fi

# The runs: cat to /dev/null, as the goal has it; grep to a file, since GNU
# grep stops at the first match when its output is /dev/null.
names=(cat new replace null grep searches)
# The best processor time of each (wait4, to the microsecond), in seconds,
# one line each, in the order of the names.
mapfile -t best < <(
  WORK=$work ROUNDS=${ROUNDS:-21} python3 - "${pin[@]}" -- \
    "$text" "$pageidx" "$work/searches" <<'PY'
import os, subprocess, sys
split = sys.argv.index("--")
pin, (text, pageidx, searches) = sys.argv[1:split], sys.argv[split + 1:]
work = os.environ["WORK"]
runs = [
    (["cat", text], os.devnull),
    ([pageidx, "--whole", text, work + "/new.idx"], os.devnull),
    ([pageidx, "--whole", text, work + "/text.idx"], os.devnull),
    ([pageidx, "--whole", text, os.devnull], os.devnull),
    (["grep", "-c", "\f", text], work + "/grep.out"),
    ([searches, text], os.devnull),
]
best = [None] * len(runs)
for _ in range(int(os.environ["ROUNDS"])):
    for i, (command, out) in enumerate(runs):
        if command[-1].endswith("/new.idx"):
            try:
                os.unlink(command[-1])
            except FileNotFoundError:
                pass
        with open(out, "wb") as sink:
            child = subprocess.Popen(pin + command, stdout=sink)
            _, status, usage = os.wait4(child.pid, 0)
        if status != 0:
            sys.exit("whole.sh: %s failed" % command[0])
        cpu = usage.ru_utime + usage.ru_stime
        best[i] = cpu if best[i] is None else min(best[i], cpu)
for cpu in best:
    print("%.4f" % cpu)
PY
)
((${#best[@]} == ${#names[@]})) || exit 1

# The peak resident set, in KiB, of one more run under GNU time, and the
# instructions of one under callgrind; their output goes to a file, for
# grep to read the whole text.
peak() { /usr/bin/time -f %M "$@" 2>&1 >"$work/out" | tail -n 1; }
instructions() {
  if command -v valgrind >/dev/null; then
    valgrind --tool=callgrind --callgrind-out-file=/dev/null \
      --log-file="$work/callgrind.log" "$@" >"$work/out" 2>&1
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/callgrind.log"
  else
    echo n/a
  fi
}
cat_kib=$(peak cat "$text")
whole_kib=$(peak "$pageidx" --whole "$text" "$work/text.idx")
grep_kib=$(peak grep -c $'\f' "$text")
searches_kib=$(peak "$work/searches" "$text")
cat_ir=$(instructions cat "$text")
whole_ir=$(instructions "$pageidx" --whole "$text" "$work/text.idx")
grep_ir=$(instructions grep -c $'\f' "$text")
searches_ir=$(instructions "$work/searches" "$text")
pages=$(grep -c $'\f' "$text")
records=$(($(stat -c %s "$work/text.idx") / 28 - 1))
((records == pages)) ||
  { echo "whole.sh: $records records for $pages pages" >&2; exit 1; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
verdict() { awk "BEGIN { print (($1) ? \"met\" : \"NOT met\") }"; }
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
cat_time=${best[0]} new_time=${best[1]} whole_time=${best[2]}
null_time=${best[3]} grep_time=${best[4]} searches_time=${best[5]}
row() { printf '%-32s %8s %7s %14s %9s\n' "$@"; }

echo "date:     $(date -u +%Y-%m-%d)"
echo "machine:  $(uname -m), ${cpu:-unknown CPU}, $(nproc) CPUs, Linux $(uname -r)"
echo "text:     1 GiB in the page cache, $pages pages"
echo "runs:     best of ${ROUNDS:-21} rounds, taking turns${pin:+, on CPU ${pin[2]}}"
echo
row run "CPU s" ratio instructions "peak KiB"
row "cat TEXT > /dev/null" "$cat_time" 1.00 "$cat_ir" "$cat_kib"
row "the two searches alone" "$searches_time" \
  "$(ratio "$searches_time" "$cat_time")" "$searches_ir" "$searches_kib"
row "pageidx --whole, new INDEX" "$new_time" \
  "$(ratio "$new_time" "$cat_time")" "" ""
row "pageidx --whole, replacing" "$whole_time" \
  "$(ratio "$whole_time" "$cat_time")" "$whole_ir" "$whole_kib"
row "pageidx --whole, to /dev/null" "$null_time" \
  "$(ratio "$null_time" "$cat_time")" "" ""
row "grep -c FORM-FEED TEXT" "$grep_time" \
  "$(ratio "$grep_time" "$cat_time")" "$grep_ir" "$grep_kib"
echo
whole_ratio=$(ratio "$whole_time" "$cat_time")
new_ratio=$(ratio "$new_time" "$cat_time")
echo "goal, at most 1.3 x cat: replacing $whole_ratio," \
  "$(verdict "$whole_ratio <= 1.3"); new INDEX $new_ratio," \
  "$(verdict "$new_ratio <= 1.3")"
echo "goal, less than grep -c: $whole_time s against $grep_time s," \
  "$(verdict "$whole_time < $grep_time")"
echo "floor, the two searches alone: $(ratio "$searches_time" "$cat_time") x cat"

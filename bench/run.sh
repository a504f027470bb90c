#!/usr/bin/env bash
# What one run of pageidx and of pageidx-list costs, next to /bin/true:
# instructions executed (valgrind's callgrind, which counts the same on a
# busy machine as on an idle one), peak resident memory (GNU time) and
# system calls (strace).
#
# Builds the release binaries in build/bench-run, and the .deb's (linked
# dynamically, with Debian's flags) in build/bench-deb; makes a 128,000-byte
# text of more than 60 pages and a 1 GiB sparse file that starts with the
# same bytes, and prints the figures and whether each goal holds. It prints figures only:
# its exit status says whether it could measure, not whether a goal held.
#
# Needs cmake, ninja, g++, valgrind and time (apt-get install valgrind time);
# strace is used when present.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/bench-run
for tool in cmake valgrind /usr/bin/time; do
  command -v "$tool" >/dev/null || {
    echo "run.sh: $tool is needed (apt-get install valgrind time)" >&2
    exit 1
  }
done

cmake --preset release -B "$build" >/dev/null
cmake --build "$build" --target pageidx pageidx-list >/dev/null
pageidx=$PWD/$build/pageidx
lister=$PWD/$build/pageidx-list
# The .deb's build, where dpkg-buildflags is at hand.
deb_build=build/bench-deb
deb_lister=
if command -v dpkg-buildflags >/dev/null; then
  cmake --preset deb-package -B "$deb_build" >/dev/null
  cmake --build "$deb_build" --target pageidx pageidx-list >/dev/null
  deb_pageidx=$PWD/$deb_build/pageidx
  deb_lister=$PWD/$deb_build/pageidx-list
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 80 pages of about 1,900 bytes, cut at 128,000 bytes: 67 pages, no 0x1A,
# so the scan stops at the 60-entry limit and then looks for more.
line='The quick brown fox jumps over the lazy dog again and again.\r\n'
for ((page = 1; page <= 80; page++)); do
  printf '\fChapter %d: the handbook\r\n' "$page"
  for ((i = 0; i < 30; i++)); do printf "$line"; done
done >"$work/text.txt"
truncate -s 128000 "$work/text.txt"
cp "$work/text.txt" "$work/big.txt"
truncate -s 1G "$work/big.txt"
pages=$(tr -cd '\f' <"$work/text.txt" | wc -c)

# Instructions executed by the whole process, from exec to exit.
instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null \
    --log-file="$work/callgrind.log" "$@" >/dev/null 2>&1
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/callgrind.log"
}

# The largest peak resident set, in KiB, of five runs.
peak_kib() {
  local most=0 kib
  for _ in 1 2 3 4 5; do
    kib=$(/usr/bin/time -v "$@" 2>&1 >/dev/null |
      sed -n 's/.*Maximum resident set size (kbytes): //p')
    if ((kib > most)); then most=$kib; fi
  done
  echo "$most"
}

true_ir=$(instructions /bin/true)
text_ir=$(instructions "$pageidx" "$work/text.txt" "$work/text.idx")
big_ir=$(instructions "$pageidx" "$work/big.txt" "$work/big.idx")
cmp -s "$work/text.idx" "$work/big.idx" ||
  { echo "run.sh: the two texts gave different indexes" >&2; exit 1; }

# pageidx-list over the index of the 128,000-byte text, its 60 entries: the
# check that it is current, alone (--page, with a short page), with the 61
# lines of a listing, and with the 123 lines of a tags file (two tags a
# page, and the header) or the TAGS file's 122.
"$pageidx" "$work/text.txt" "$work/text.idx" >/dev/null
# The reader's runs, as "NAME|ARGUMENTS" lines, for both builds.
reader_runs=(
  "INDEX (listing)|$work/text.idx"
  "INDEX TEXT (check and listing)|$work/text.idx $work/text.txt"
  "--page 1 INDEX TEXT|--page 1 $work/text.idx $work/text.txt"
  "--tags INDEX TEXT|--tags $work/text.idx $work/text.txt"
  "--etags INDEX TEXT|--etags $work/text.idx $work/text.txt"
)
# reader_ir PROGRAM N: the instructions of run N of reader_runs.
reader_ir() {
  local -a args
  read -r -a args <<<"${reader_runs[$2]#*|}"
  instructions "$1" "${args[@]}"
}
index_ir=$(reader_ir "$lister" 0)
list_ir=$(reader_ir "$lister" 1)
check_ir=$(reader_ir "$lister" 2)
tags_ir=$(reader_ir "$lister" 3)
etags_ir=$(reader_ir "$lister" 4)
list_lines=$("$lister" "$work/text.idx" "$work/text.txt" | wc -l)
tags_lines=$("$lister" --tags "$work/text.idx" "$work/text.txt" | wc -l)

true_kib=$(peak_kib /bin/true)
text_kib=$(peak_kib "$pageidx" "$work/text.txt" "$work/text.idx")
big_kib=$(peak_kib "$pageidx" "$work/big.txt" "$work/big.idx")

# System calls of the whole process, exec and exit included.
system_calls() {
  if ! command -v strace >/dev/null; then
    echo n/a
    return
  fi
  strace -f -c -o "$work/strace.txt" "$@" >/dev/null 2>&1
  awk '$NF == "total" { print $(NF - 2) }' "$work/strace.txt"
}
true_calls=$(system_calls /bin/true)
text_calls=$(system_calls "$pageidx" "$work/text.txt" "$work/text.idx")

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
# "met" when the awk condition $1 holds.
verdict() { awk "BEGIN { print (($1) ? \"met\" : \"NOT met\") }"; }
signed() { printf '%+d' "$1"; }

text_ratio=$(ratio "$text_ir" "$true_ir")
big_ratio=$(ratio "$big_ir" "$text_ir")
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
linkage=$(file -b "$pageidx" 2>/dev/null | grep -o '[a-z-]* linked' ||
  echo unknown)

echo "date:     $(date -u +%Y-%m-%d)"
echo "machine:  $(uname -m), ${cpu:-unknown CPU}, $(nproc) CPUs, Linux $(uname -r)"
echo "compiler: $(c++ --version | head -n 1); pageidx $linkage"
echo "text:     128,000 bytes, $pages pages; 1 GiB sparse copy"
echo
printf '%-26s %14s %10s %10s\n' run instructions ratio "peak KiB"
printf '%-26s %14s %10s %10s\n' /bin/true "$true_ir" 1.000 "$true_kib"
printf '%-26s %14s %10s %10s\n' "pageidx, 128,000 bytes" "$text_ir" \
  "$text_ratio" "$text_kib"
printf '%-26s %14s %10s %10s\n' "pageidx, 1 GiB" "$big_ir" \
  "$(ratio "$big_ir" "$true_ir")" "$big_kib"
echo
echo "system calls: pageidx, 128,000 bytes: $text_calls; /bin/true: $true_calls"
echo
echo
echo "pageidx-list, 60 entries: $list_lines lines listed, $tags_lines in the tags file"
printf '%-34s %14s %10s\n' "release build (static)" instructions ratio
for i in "${!reader_runs[@]}"; do
  ir=$(reader_ir "$lister" "$i")
  printf '%-34s %14s %10s\n' "${reader_runs[$i]%%|*}" "$ir" \
    "$(ratio "$ir" "$true_ir")"
done
if [ -n "$deb_lister" ]; then
  echo
  printf '%-34s %14s %10s\n' "the .deb's build (dynamic)" instructions ratio
  deb_text_ir=$(instructions "$deb_pageidx" "$work/text.txt" "$work/deb.idx")
  printf '%-34s %14s %10s\n' "pageidx, 128,000 bytes" "$deb_text_ir" \
    "$(ratio "$deb_text_ir" "$true_ir")"
  for i in "${!reader_runs[@]}"; do
    ir=$(reader_ir "$deb_lister" "$i")
    printf '%-34s %14s %10s\n' "${reader_runs[$i]%%|*}" "$ir" \
      "$(ratio "$ir" "$true_ir")"
  done
fi
# What writing a line costs, from the listing: its lines over the check.
per_line=$(( (list_ir - check_ir) / (list_lines - 1) ))
tags_budget=$(( check_ir + 120 * per_line ))
echo
echo "goal 1, at most 0.9 x /bin/true: $text_ratio, $(verdict "$text_ratio <= 0.9")"
echo "goal 2, 1 GiB within 2% of 128,000 bytes: $big_ratio," \
  "$(verdict "$big_ratio >= 0.98 && $big_ratio <= 1.02")"
echo "goal 3, peak within 1 MiB of /bin/true:" \
  "$(signed $((text_kib - true_kib))) KiB" \
  "(1 GiB: $(signed $((big_kib - true_kib))) KiB)," \
  "$(verdict "$text_kib - $true_kib <= 1024 && $big_kib - $true_kib <= 1024")"
echo "goal 4, --tags at most the check and 120 listed lines" \
  "($check_ir + 120 x $per_line = $tags_budget): $tags_ir," \
  "$(verdict "$tags_ir <= $tags_budget")"
most_ir=$index_ir
for ir in "$list_ir" "$check_ir"; do
  if ((ir > most_ir)); then most_ir=$ir; fi
done
most_ratio=$(ratio "$most_ir" "$true_ir")
tags_ratio=$(ratio "$tags_ir" "$true_ir")
echo "goal 5, pageidx-list INDEX, INDEX TEXT and --page at most 1.0 x" \
  "/bin/true: at most $most_ratio, $(verdict "$most_ratio <= 1.0")"
echo "goal 6, pageidx-list --tags at most 1.5 x /bin/true: $tags_ratio," \
  "$(verdict "$tags_ratio <= 1.5")"

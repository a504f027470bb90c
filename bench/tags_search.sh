#!/usr/bin/env bash
# What the order of a vi-style tags file costs its readers, on 100,000 tags:
# the same texts' tags file with ASCII names alone (sorted, which Vim and
# Neovim search by halves) and with one name that is not ASCII (in nvi's
# order, not sorted for Vim, which then reads it through). Prints the time
# of one :tag in each reader, for a name near the end of the file.
#
#   bench/tags_search.sh [BUILD_DIR]     (default build/release)
set -euo pipefail
build=$(cd "${1:-build/release}" && pwd)
list=$build/pageidx-list
index=$build/pageidx
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# 834 texts of 60 pages: 100,080 tags, a name and a number for each page.
pairs=()
for t in $(seq 1 834); do
  {
    echo "Text $t"
    for p in $(seq 1 60); do printf '\fSection %d of text %d\nbody\n' "$p" "$t"; done
  } > "t$t.txt"
  "$index" "t$t.txt" "t$t.idx" > /dev/null
  pairs+=("t$t.idx" "t$t.txt")
done
printf '\f\xc3\x89t\xc3\xa9\nbody\n' > accent.txt
"$index" accent.txt accent.idx > /dev/null

timed() { # LABEL COMMAND...
  local start end
  start=$(date +%s.%N)
  "${@:2}" > /dev/null 2>&1 || true
  end=$(date +%s.%N)
  printf '%-44s %8.3f s\n' "$1" "$(echo "$end - $start" | bc)"
}
lookup() { # KIND
  local name='Section 60 of text 834'
  timed "$1: vim :tag" vim -X -N -u NONE -i NONE -es -c "tag $name" -c 'qa!'
  timed "$1: nvim :tag" nvim -X -N -u NONE -i NONE -es -c "tag $name" -c 'qa!'
  timed "$1: nvi :tag (one word: a number)" sh -c 'printf "tag 60\nq!\n" | nvi -e'
  timed "$1: less -t" sh -c "less -t '$name' < /dev/null"
}

"$list" --tags "${pairs[@]}" > tags 2> /dev/null
echo "tags: $(($(wc -l < tags) - 3)) tags, $(wc -c < tags) bytes"
lookup "ASCII, sorted"
"$list" --tags "${pairs[@]}" accent.idx accent.txt > tags 2> /dev/null
lookup "one name not ASCII, unsorted"

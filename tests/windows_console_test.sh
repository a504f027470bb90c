#!/usr/bin/env bash
# The cursor of a Windows console, seen through wine on a real
# pseudo-terminal: wine draws its console there and turns each change of the
# console's cursor into DEC private mode 25 (ESC [ ? 25 l hides, ESC [ ? 25 h
# shows). wine also leaves a hidden cursor hidden when a program ends, so the
# last show is pageidx's own.
#
# usage: windows_console_test.sh PAGEIDX_EXE EMULATOR...
set -euo pipefail

exe=$1
shift
emulator=("$@")
# wine draws the console on the terminal in the locale's character set: in
# UTF-8, names in any script show there as the characters they are.
export LC_ALL=C.UTF-8
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf 'Intro\r\n\x0cChapter one\r\nbody\x1a' >t.txt

# The bytes and messages that the C++ tests take from tests/support.h
# (escape::hide, escape::show) and tests/end_to_end_cases.h (indexing,
# complete), which a script cannot include: keep them in step.
hide=$'\e[?25l'
show=$'\e[?25h'
failures=0

fail() {
  echo "FAIL: $1: $2"
  od -c "$work/out" | head -20
  failures=$((failures + 1))
}

# Runs pageidx with ARGS... on a pseudo-terminal, its bytes into out. With
# INTERRUPT set, types Ctrl-C once pageidx has started to read.
on_terminal() {
  local command
  command=$(printf '%q ' "${emulator[@]}" "$exe" "$@")
  : >out
  if [ -n "${INTERRUPT:-}" ]; then
    {
      for _ in $(seq 200); do
        grep -q 'CONIN' out && break
        sleep 0.1
      done
      sleep 0.5
      printf '\003'
      sleep 1
    } | script -qc "$command" /dev/null >out
  else
    script -qc "$command" /dev/null </dev/null >out
  fi
}

# Hidden before the first message, shown once, as the very last bytes, after
# the message LAST.
check_hidden_then_shown() {
  local name=$1 last=$2 text
  text=$(cat out)
  [[ $text == "$hide"* ]] || fail "$name" "the cursor is not hidden first"
  [[ $text == *"$show" ]] || fail "$name" "the cursor is not shown at the end"
  local rest=${text#*"$show"}
  [ -z "$rest" ] || fail "$name" "the cursor is shown before the end"
  [[ ${text%"$show"} == *"$last"* ]] ||
    fail "$name" "'$last' does not come before the cursor is shown"
}

on_terminal t.txt t.idx
check_hidden_then_shown "an index written" "Complete!"
[ "$(od -An -tx1 t.idx | tr -d ' \n' | head -c 8)" = 43686170 ] ||
  fail "an index written" "no index"

on_terminal absent.txt a.idx
check_hidden_then_shown "a missing text" "missing"

# Ctrl-C while pageidx waits for the console's own input to end.
INTERRUPT=1 on_terminal 'CONIN$' c.idx
check_hidden_then_shown "Ctrl-C" "CONIN"
grep -q 'Complete' out && fail "Ctrl-C" "the run went on"
[ ! -e c.idx ] || fail "Ctrl-C" "an index was made"

# Names in any script, on standard output and standard error alike: the
# console takes them as characters, whatever its code page. (wine's console
# shows each half of a surrogate pair as U+FFFD, so a character beyond the
# 16-bit ones, such as an emoji, is checked in the redirected tests alone.)
cp t.txt 日本語.txt
on_terminal 日本語.txt Ελληνικά.idx
grep -qF 'Indexing the file 日本語.txt' out ||
  fail "names in any script" "the text's name is not shown as typed"
grep -qF 'Index File Ελληνικά.idx Write Complete!' out ||
  fail "names in any script" "the index's name is not shown as typed"
on_terminal Ελληνικά.txt r.idx
grep -qF 'pageidx: Ελληνικά.txt: No such file or directory' out ||
  fail "names in any script" "the diagnostic does not show the name as typed"

# Standard output sent to a file: no console cursor, even with a console at
# hand for standard error.
command=$(printf '%q ' "${emulator[@]}" "$exe" t.txt r.idx)
script -qc "$command >redirected" /dev/null </dev/null >out
grep -q "$hide" out && fail "redirected" "the cursor was hidden"
[ "$(cat redirected)" = $'Indexing the file t.txt\r\nIndex File r.idx Write Complete!\r' ] ||
  fail "redirected" "standard output is not the messages alone"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "all passed"

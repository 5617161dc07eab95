#!/usr/bin/env bash
# What `make test-socketcan` relies on in tools/vm/run-in-vm.sh, checked before it runs the tests: the
# command's exit status and its output come back unchanged, with the environment given by -e, in the
# same folder, with vcan0 up; and the time limit stops a VM that runs too long. Two VMs, about a minute.
set -uo pipefail
RUN_IN_VM=$(cd "$(dirname "$0")/.." && pwd)/run-in-vm.sh
failures=0
check() {  # $1: what, $2: expected, $3: got
  if [[ $2 == "$3" ]]; then
    echo "ok: $1"
  else
    echo "FAILED: $1: expected '$2', got '$3'"
    failures=$((failures + 1))
  fi
}

# A failing status, output that a serial line could mangle (no final newline, a carriage return, a
# megabyte of lines), standard error beside standard output.
expected=$(
  printf 'words with "quotes"|%s|%s|up\n' "a b" "$PWD"
  echo error
  seq 1 150000
  printf 'cr\r|end'
)
got=$("$RUN_IN_VM" -t 300 -e 'SPACED=a b' -- bash -c '
  printf "%s|%s|%s|" "$1" "$SPACED" "$PWD"
  ip -br link show vcan0 | grep -q UP && echo up
  echo error >&2
  seq 1 150000
  printf "cr\r|end"
  exit 7' - 'words with "quotes"')
status=$?
check "exit status" 7 "$status"
check "output" "$(md5sum <<< "$expected")" "$(md5sum <<< "$got")"

started=$SECONDS
"$RUN_IN_VM" -t 5 -- sleep 600 > /dev/null 2>&1
status=$?
check "time limit: status" 124 "$status"
check "time limit: stopped within 30 s" yes "$( ((SECONDS - started < 30)) && echo yes || echo no)"

exit $((failures > 0))

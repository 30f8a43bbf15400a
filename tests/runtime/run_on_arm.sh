#!/usr/bin/env bash
# Runs one bare-metal test program on an emulated ARM board and judges it by
# what it prints through semihosting.
#
#   run_on_arm.sh pass PROGRAM.bin QEMU-ARGS...
#       the program must print a line "<name>: all passed" and end the
#       emulator with status 0;
#   run_on_arm.sh halt EXPECTED PROGRAM.bin QEMU-ARGS...
#       the program must print exactly EXPECTED (printf escapes allowed) and
#       then stay in the halt loop: the emulator must still be running a
#       second later; it is then stopped.
#
# Every run is bounded in time.
set -uo pipefail

mode=$1
shift
expected=
if [[ $mode == halt ]]; then
  expected=$1
  shift
fi
program=$1
shift

if [[ ! -f $program ]]; then
  echo "missing $program: build the target trees first (scripts/check builds them)" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QEMU_AUDIO_DRV=none
qemu=(qemu-system-arm "$@" -nic none -nographic -monitor none -serial none
  -kernel "$program"
  -chardev "file,id=semihosting0,path=$work/console"
  -semihosting-config enable=on,target=native,chardev=semihosting0)

show() {
  echo "---- guest output ----"
  cat "$work/console" 2>/dev/null
  echo
  echo "---- emulator log ----"
  grep -v -e audio -e ALSA -e alsa "$work/qemu.log" 2>/dev/null
}

case $mode in
  pass)
    timeout 60 "${qemu[@]}" </dev/null >"$work/qemu.log" 2>&1
    status=$?
    show
    if [[ $status -ne 0 ]]; then
      echo "FAIL: exit status $status (124: timed out)"
      exit 1
    fi
    if ! grep -qE "^[a-z_]+: all passed\$" "$work/console"; then
      echo "FAIL: no '<name>: all passed' line"
      exit 1
    fi
    echo "PASS"
    ;;
  halt)
    printf "$expected" >"$work/expected"
    timeout 60 "${qemu[@]}" </dev/null >"$work/qemu.log" 2>&1 &
    pid=$!
    verdict="FAIL: the expected text never appeared"
    for _ in $(seq 1 250); do
      if ! kill -0 "$pid" 2>/dev/null; then
        verdict="FAIL: the emulator ended instead of halting"
        break
      fi
      if cmp -s "$work/console" "$work/expected"; then
        sleep 1
        if ! kill -0 "$pid" 2>/dev/null; then
          verdict="FAIL: the emulator ended after the halt text"
        elif ! cmp -s "$work/console" "$work/expected"; then
          verdict="FAIL: output went on after the halt text"
        else
          verdict=PASS
        fi
        break
      fi
      sleep 0.2
    done
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    show
    echo "$verdict"
    [[ $verdict == PASS ]]
    ;;
  *)
    echo "usage: $0 pass|halt ..." >&2
    exit 2
    ;;
esac

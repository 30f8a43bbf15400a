#!/usr/bin/env bash
# xz_arm_differential.sh XZ_ARM_DIFF XZ_ARM_DIFF_PORTABLE PROGRAM.bin MAKE_ARM_PAYLOAD SEEDS CORPUS WORK QEMU-ARGS...
#
# The image's ARM decoder against the host decoder on bad input: makes the
# cases (the fuzz corpus CORPUS as it is; the seed streams SEEDS and a larger
# stream made like the image's payload, whole, cut and damaged), decodes them
# all with PROGRAM on the emulated board QEMU-ARGS and compares every result
# with the host decoder's: result, positions and output with the decoder
# as the host uses it, and the whole output room with the host build of the
# image's forms. Any difference fails. The emulator run is bounded
# in time and ends by semihosting with a status.
set -euo pipefail
tool=$1 tool_portable=$2 program=$3 make_payload=$4 seeds=$5 corpus=$6 work=$7
shift 7
[[ -f $program ]] || { echo "missing $program: build the target trees first" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work"
cd "$work"

"$make_payload" 64K code.bin
xz --format=xz --check=crc32 --arm --lzma2=preset=9e,dict=64KiB -T1 -c code.bin >code.xz
streams=()
for s in "$seeds"/*.xz code.xz; do
  streams+=(--stream "$s")
done
"$tool" make xz_cases.bin "${streams[@]}" --corpus "$corpus"

status=0
QEMU_AUDIO_DRV=none timeout 600 qemu-system-arm "$@" -nic none -nographic -monitor none -serial none \
  -kernel "$program" -chardev file,id=semihosting0,path=console \
  -semihosting-config enable=on,target=native,chardev=semihosting0 </dev/null >qemu.log 2>&1 || status=$?
cat console
if ((status != 0)); then
  cat qemu.log
  echo "FAIL: the ARM program ended with status $status (124: timed out)"
  exit 1
fi
verdict=0
"$tool" compare xz_cases.bin xz_results.bin || verdict=1
"$tool_portable" compare xz_cases.bin xz_results.bin || verdict=1
exit $verdict

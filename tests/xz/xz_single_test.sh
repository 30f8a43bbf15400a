#!/usr/bin/env bash
# xz_single_test.sh XZ_SINGLE MAKE_ARM_PAYLOAD WORKDIR: xz-single against xz -d
# on ARM-state code compressed like the image's payload (with a size word
# behind the stream), and its exit status on a damaged and an unsupported file.
set -euo pipefail
tool=$1
make_payload=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
cd "$work"

"$make_payload" 3M code.bin
xz --format=xz --check=crc32 --arm --lzma2=preset=9e,dict=32MiB -T1 -k -c code.bin >code.xz
xz -d -c code.xz >expected.bin
cat code.xz >payload.bin
printf '\x00\x00\x30\x00' >>payload.bin  # the size word after the stream
"$tool" payload.bin out.bin
cmp expected.bin out.bin

# One flipped byte in the middle of the data: XZ_DATA_ERROR (7).
cp code.xz bad.xz
size=$(wc -c <bad.xz)
printf '\x55' | dd of=bad.xz bs=1 seek=$((size / 2)) conv=notrunc status=none
status=0
"$tool" bad.xz bad.out 2>stderr.txt || status=$?
[[ $status -eq 7 ]] || { echo "damaged file: exit $status, expected 7"; exit 1; }
grep -q XZ_DATA_ERROR stderr.txt

# CRC64 (xz's default check): XZ_OPTIONS_ERROR (6).
head -c 10000 code.bin | xz -c >crc64.xz
status=0
"$tool" crc64.xz crc64.out 2>stderr.txt || status=$?
[[ $status -eq 6 ]] || { echo "CRC64 file: exit $status, expected 6"; exit 1; }
grep -q XZ_OPTIONS_ERROR stderr.txt
echo "xz-single matches xz -d"

#!/usr/bin/env bash
# xz_single_test.sh XZ_SINGLE MAKE_ARM_PAYLOAD WORKDIR: xz-single against xz -d
# on ARM-state code compressed like the image's payload (with a size word
# behind the stream), on streams whose index sizes the output in other ways
# (several blocks, an empty stream, a second stream behind the first), and
# its exit status on damaged, cut, foreign and unsupported files.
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

# Decoded like xz --single-stream: IN, then the bytes of its first stream.
head -c 200000 code.bin >part.bin
: >empty.bin
xz --format=xz --check=crc32 -T2 --block-size=30000 -c part.bin >blocks.xz
xz --format=xz --check=none -c empty.bin >empty.xz
cat empty.xz blocks.xz >two-streams.xz
cat blocks.xz empty.xz >two-streams-b.xz
for input in blocks.xz empty.xz two-streams.xz two-streams-b.xz; do
  xz -d --single-stream -c "$input" >expected.bin
  "$tool" "$input" out.bin || { echo "$input: exit $?"; exit 1; }
  cmp expected.bin out.bin || { echo "$input: output differs"; exit 1; }
done

# Files that do not decode, and the status each must give:
#   a byte flipped in the middle of the data, the stream cut before its end,
#   cut inside its footer, a text file: XZ_DATA_ERROR (7) or XZ_FORMAT_ERROR (5);
#   CRC64 (xz's default check): XZ_OPTIONS_ERROR (6).
cp code.xz bad.xz
size=$(wc -c <bad.xz)
printf '\x55' | dd of=bad.xz bs=1 seek=$((size / 2)) conv=notrunc status=none
head -c $((size / 2)) code.xz >cut.xz
head -c $((size - 3)) code.xz >cut-footer.xz
echo "not a stream" >text.txt
head -c 10000 code.bin | xz -c >crc64.xz
while read -r input status name; do
  got=0
  "$tool" "$input" bad.out 2>stderr.txt || got=$?
  [[ $got -eq $status ]] || { echo "$input: exit $got, expected $status"; exit 1; }
  grep -q "$name" stderr.txt || { echo "$input: no $name on stderr"; exit 1; }
  [[ ! -e bad.out ]] || { echo "$input: output written"; exit 1; }
done <<'CASES'
bad.xz 7 XZ_DATA_ERROR
cut.xz 7 XZ_DATA_ERROR
cut-footer.xz 7 XZ_DATA_ERROR
text.txt 5 XZ_FORMAT_ERROR
crc64.xz 6 XZ_OPTIONS_ERROR
CASES
echo "xz-single matches xz -d"

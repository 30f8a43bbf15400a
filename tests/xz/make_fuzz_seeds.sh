#!/usr/bin/env bash
# make_fuzz_seeds.sh MAKE_ARM_PAYLOAD DIR: small .xz streams of the kinds the
# decoder handles, as the fuzz target's seed corpus.
set -euo pipefail
make_payload=$1
dir=$2
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"
dir=$(pwd)
"$make_payload" 6000 arm.bin
printf 'hello hello hello hello, boot image\n' >text.bin
head -c 3000 /dev/zero >zeros.bin
: >empty.bin
i=0
for input in arm.bin text.bin zeros.bin empty.bin; do
  for opts in "--check=crc32 --arm --lzma2=preset=6,dict=64KiB" "--check=none --lzma2=preset=0,dict=64KiB" \
              "--check=crc32 --lzma2=preset=9e,dict=64KiB,lc=0,lp=4,pb=4" "--check=crc32 -T2 --block-size=1000 --arm --lzma2=preset=1,dict=64KiB"; do
    # shellcheck disable=SC2086
    xz --format=xz $opts -c "$input" >"seed$i.xz"
    i=$((i + 1))
  done
done
rm -f arm.bin text.bin zeros.bin empty.bin
touch "$dir.stamp"

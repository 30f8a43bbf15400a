#!/usr/bin/env bash
# make_host32_streams.sh MAKE_ARM_PAYLOAD DIR: pairs NAME.bin / NAME.xz made
# by xz for the i386 test of the decoder (which has no liblzma to compare
# with).
set -euo pipefail
make_payload=$1
dir=$2
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"
"$make_payload" 1M arm.bin
xz --format=xz --check=crc32 --arm --lzma2=preset=9e,dict=32MiB -T1 -k -c arm.bin >arm.xz
# Compressed data is incompressible: the encoder stores it in uncompressed
# chunks.
xz --format=xz -T1 -c arm.bin >random.bin
xz --format=xz --check=crc32 -T1 -k -c random.bin >random.xz
cp arm.bin blocks.bin
xz --format=xz --check=none -T2 --block-size=100000 --lzma2=preset=1 -k -c blocks.bin >blocks.xz
: >empty.bin
xz --format=xz --check=crc32 -k -c empty.bin >empty.xz
touch "$dir.stamp"

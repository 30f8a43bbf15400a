#!/usr/bin/env bash
# Makes the XZ streams for the decoder tests with xz-utils, from one
# deterministic input:
#   plain.bin          the input
#   crc32_arm.xz       the payload's format: CRC32 check, ARM BCJ + LZMA2
#   none_lzma2.xz      no integrity check, LZMA2 alone (also decodable)
#   crc64.xz sha256.xz integrity checks the decoder does not support
#   x86.xz             a branch converter for another processor
#
#   make_streams.sh OUTDIR
set -euo pipefail
out=$1
mkdir -p "$out"
# Text and binary, so that both the match finder and the branch filter see work.
{
  seq 1 20000
  for i in $(seq 0 255); do printf "\\$(printf %03o "$i")"; done
  seq 20000 -3 1
} >"$out/plain.bin"
xz_to() {
  local name=$1
  shift
  xz --format=xz "$@" --stdout "$out/plain.bin" >"$out/$name.tmp"
  mv "$out/$name.tmp" "$out/$name"
}
xz_to crc32_arm.xz --check=crc32 --arm --lzma2=preset=6
xz_to none_lzma2.xz --check=none --lzma2=preset=6
xz_to crc64.xz --check=crc64 --arm --lzma2=preset=6
xz_to sha256.xz --check=sha256 --lzma2=preset=6
xz_to x86.xz --check=crc32 --x86 --lzma2=preset=6

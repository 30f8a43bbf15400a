#!/usr/bin/env bash
# Boots a whole image of a semihosting-console tree on an emulated Cortex-A15
# and checks what the decompressor prints, with the payload intact or damaged.
#
#   boot_image_output.sh IMAGE intact
#       the output must begin with "Uncompressing Morvo... done, booting the
#       kernel.\n" (the kernel's own output follows);
#   boot_image_output.sh IMAGE magic|data EXPECTED
#       a copy of the image with the payload's first byte (magic) or four
#       bytes in its middle (data) damaged must print exactly EXPECTED and
#       stay in the halt loop.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
image=$1
kind=$2
board=(-M virt -cpu cortex-a15)

if [[ ! -f $image || ! -f $image.elf ]]; then
  echo "missing $image or its .elf: build the target trees first (scripts/check builds them)" >&2
  exit 1
fi

if [[ $kind == intact ]]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  QEMU_AUDIO_DRV=none timeout 60 qemu-system-arm "${board[@]}" -nic none -nographic -monitor none \
    -serial none -kernel "$image" \
    -chardev "file,id=semihosting0,path=$work/console" \
    -semihosting-config enable=on,target=native,chardev=semihosting0 </dev/null >/dev/null 2>&1
  expected=$'Uncompressing Morvo... done, booting the kernel.\n'
  head -c 300 "$work/console"
  echo
  printf "%s" "$expected" >"$work/expected"
  if cmp -s -n "${#expected}" "$work/expected" "$work/console"; then
    echo PASS
    exit 0
  fi
  echo "FAIL: the output does not begin with the decompressor's texts"
  exit 1
fi

expected=$3
symbol() {
  arm-none-eabi-nm "$image.elf" | awk -v name="$1" '$3 == name { print $1 }'
}
start=$((16#$(symbol kernel_payload)))
end=$((16#$(symbol uncompressed_size_word)))
case $kind in
  magic) offset=$start ;;
  data) offset=$(((start + end) / 2)) ;;
  *)
    echo "unknown damage $kind" >&2
    exit 2
    ;;
esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$image" "$work/damaged.img"
printf '\x55\x55\x55\x55' | dd of="$work/damaged.img" bs=1 seek="$offset" conv=notrunc status=none
"$here/../runtime/run_on_arm.sh" halt "$expected" "$work/damaged.img" "${board[@]}"

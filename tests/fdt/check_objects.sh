#!/usr/bin/env bash
# Checks the device-tree library's and the RAM-start check's objects in one
# target tree: no GOT relocation and no absolute address in any loaded
# section (the RAM-start check and what it calls run before the global
# pointers are fixed up, wherever the image was loaded); for ARMv4 no bx, blx
# or clz.
#
#   check_objects.sh TREE ARCH
set -uo pipefail
tree=$1
arch=$2

shopt -s nullglob
objects=("$tree"/lib/fdt/CMakeFiles/boot_fdt.dir/*.obj "$tree"/entry/CMakeFiles/boot_entry.dir/ram_start.cpp.obj)
if ((${#objects[@]} < 3)); then
  echo "missing objects in $tree: build the target trees first (scripts/check builds them)" >&2
  exit 1
fi

source "$(dirname "$0")/../support/object_checks.sh"

fail=0
for object in "${objects[@]}"; do
  check_position_independent "$object" || fail=1
  # Initialised data would hold absolute addresses or need bss: none at all.
  data=$(arm-none-eabi-readelf -SW "$object" | sed -E "s/^ *\[ *[0-9]+\] *//" |
    awk '$1 ~ /^\.(data|bss)/ && $5 != "000000" { print $1 }')
  if [[ -n $data ]]; then
    echo "$object: writable data sections: $data"
    fail=1
  fi
  check_armv4_instructions "$object" "$arch" || fail=1
done

if [[ $fail -eq 0 ]]; then
  echo "PASS: ${#objects[@]} objects of $tree"
fi
exit $fail

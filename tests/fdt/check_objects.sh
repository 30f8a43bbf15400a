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

fail=0
conditions='(eq|ne|cs|cc|hs|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le|al)?'
for object in "${objects[@]}"; do
  bad=$(arm-none-eabi-readelf -rW "$object" | awk '
    /^Relocation section/ { section = $3; gsub(/\047/, "", section); next }
    section ~ /^\.rel(a)?\.(debug|ARM\.attributes|comment)/ { next }
    $3 ~ /^R_ARM_GOT/ || $3 == "R_ARM_ABS32" { print section ": " $3 " " $5 }')
  if [[ -n $bad ]]; then
    echo "$object: relocations that need a fixed load address or a GOT:"
    echo "$bad"
    fail=1
  fi
  # Initialised data would hold absolute addresses or need bss: none at all.
  data=$(arm-none-eabi-readelf -SW "$object" | sed -E "s/^ *\[ *[0-9]+\] *//" |
    awk '$1 ~ /^\.(data|bss)/ && $5 != "000000" { print $1 }')
  if [[ -n $data ]]; then
    echo "$object: writable data sections: $data"
    fail=1
  fi
  if [[ $arch == armv4 ]]; then
    bad=$(arm-none-eabi-objdump -d "$object" | grep -E "^\s+[0-9a-f]+:\s+[0-9a-f]{8}\s+(bx|blx|clz)$conditions\s")
    if [[ -n $bad ]]; then
      echo "$object: instructions that ARMv4 lacks:"
      echo "$bad"
      fail=1
    fi
  fi
done

if [[ $fail -eq 0 ]]; then
  echo "PASS: ${#objects[@]} objects of $tree"
fi
exit $fail

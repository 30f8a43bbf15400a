#!/usr/bin/env bash
# Checks the runtime and decompression objects of one target tree:
#  - no GOT relocation and no absolute address in any loaded section: the
#    code runs before its global pointers are fixed up, wherever it is loaded;
#  - the runtime, the halts and the text output read no global word (they
#    also run before the fix-up, under the firmware): no reference to
#    global_offset_table;
#  - built for ARMv4: no bx, blx or clz (StrongARM has none of them);
#  - the string routines touch memory one byte at a time (besides the stack
#    and pc-relative literals) and call nothing (a loop the compiler turned
#    into a call of memset or strlen would call itself).
#
#   check_objects.sh TREE ARCH
set -uo pipefail
tree=$1
arch=$2
list=$tree/tests/runtime/arm/objects.txt
if [[ ! -f $list ]]; then
  echo "missing $list: build the target trees first (scripts/check builds them)" >&2
  exit 1
fi

source "$(dirname "$0")/../support/object_checks.sh"

fail=0
while read -r object; do
  [[ -n $object ]] || continue
  if [[ ! -f $object ]]; then
    echo "missing object $object"
    fail=1
    continue
  fi
  check_position_independent "$object" || fail=1
  if [[ $object == */string.cpp.* || $object == */divide.cpp.* || $object == */halt.cpp.* || $object == */text_out.cpp.* ]]; then
    if arm-none-eabi-readelf -rW "$object" | grep -qw global_offset_table; then
      echo "$object: refers to global_offset_table"
      fail=1
    fi
  fi
  check_armv4_instructions "$object" "$arch" || fail=1
  if [[ $object == */string.cpp.* ]]; then
    bad=$(arm-none-eabi-objdump -d "$object" |
      grep -E "^\s+[0-9a-f]+:\s+[0-9a-f]{8}\s+(ldr|str)(h|sh|d)?$ARM_CONDITIONS\s|^\s+[0-9a-f]+:\s+[0-9a-f]{8}\s+(ldm|stm)" |
      grep -vE '\[(pc|sp)\b')
    if [[ -n $bad ]]; then
      echo "$object: memory accesses wider than a byte:"
      echo "$bad"
      fail=1
    fi
    if arm-none-eabi-readelf -rW "$object" | grep -qE "R_ARM_(CALL|JUMP24|PLT32)"; then
      echo "$object: the string routines call other routines"
      fail=1
    fi
  fi
done <"$list"

if [[ $fail -eq 0 ]]; then
  echo "PASS: $(grep -c . "$list") objects of $tree"
fi
exit $fail

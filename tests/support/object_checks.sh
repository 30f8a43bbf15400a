# Checks shared by the object tests of the target trees; sourced by the
# tests' check_objects.sh scripts. Each function prints what it finds wrong
# and returns 1, or returns 0 and prints nothing.
# shellcheck shell=bash

# Condition suffixes an ARM mnemonic may carry in objdump's output.
ARM_CONDITIONS='(eq|ne|cs|cc|hs|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le|al)?'

# check_position_independent OBJECT: no GOT relocation and no absolute
# address in any loaded section. Such code runs before its global pointers are
# fixed up, wherever the image was loaded.
check_position_independent() {
  local object=$1 bad
  bad=$(arm-none-eabi-readelf -rW "$object" | awk '
    /^Relocation section/ { section = $3; gsub(/\047/, "", section); next }
    section ~ /^\.rel(a)?\.(debug|ARM\.attributes|comment)/ { next }
    $3 ~ /^R_ARM_GOT/ || $3 == "R_ARM_ABS32" { print section ": " $3 " " $5 }')
  if [[ -n $bad ]]; then
    echo "$object: relocations that need a fixed load address or a GOT:"
    echo "$bad"
    return 1
  fi
}

# check_armv4_instructions OBJECT ARCH: built for ARMv4, no bx, blx or clz
# (StrongARM has none of them). Other architectures pass.
check_armv4_instructions() {
  local object=$1 arch=$2 bad
  [[ $arch == armv4 ]] || return 0
  bad=$(arm-none-eabi-objdump -d "$object" | grep -E "^\s+[0-9a-f]+:\s+[0-9a-f]{8}\s+(bx|blx|clz)$ARM_CONDITIONS\s")
  if [[ -n $bad ]]; then
    echo "$object: instructions that ARMv4 lacks:"
    echo "$bad"
    return 1
  fi
}

#!/usr/bin/env bash
# Fails when an object of the stub needs a 64-bit division helper: the image
# links no libgcc, and the stub must divide 64-bit values by other means.
# Usage: check_no_wide_division.sh NM STAMP OBJECT...
set -euo pipefail
nm=$1
stamp=$2
shift 2
if "$nm" -u "$@" | grep -E '__aeabi_(u?ldivmod|ldiv0)|__(u?div|u?mod)di3'; then
  echo "error: the UEFI stub needs a 64-bit division helper (listed above)" >&2
  exit 1
fi
touch "$stamp"

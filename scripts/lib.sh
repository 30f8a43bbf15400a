# Shared by the scripts in this folder: where the trees are and how they are made.
# shellcheck shell=bash

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$ROOT/build
JOBS=$(nproc 2>/dev/null || echo 4)

# configure_tree DIR [cmake args...]: configure a build tree once, then reuse it.
configure_tree() {
  local dir=$1
  shift
  if [[ ! -f $dir/build.ninja ]]; then
    cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >"$dir.configure.log" 2>&1 || {
      cat "$dir.configure.log"
      echo "error: configuring $dir failed" >&2
      return 1
    }
  fi
}

# target_tree ARCH CONSOLE: configure and build the target world for one
# instruction set and console; prints the tree's path.
target_tree() {
  local arch=$1 console=$2
  local dir=$BUILD/arm-$arch-$console
  mkdir -p "$BUILD"
  configure_tree "$dir" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/arm-none-eabi.cmake" \
    -DBOOT_ARCH="$arch" -DBOOT_CONSOLE="$console" -DCMAKE_BUILD_TYPE=Release >&2 || return 1
  cmake --build "$dir" -j "$JOBS" >&2 || return 1
  echo "$dir"
}

# host_tree NAME [cmake args...]: configure and build one host world.
host_tree() {
  local name=$1
  shift
  local dir=$BUILD/$name
  mkdir -p "$BUILD"
  configure_tree "$dir" -DBOOT_BUILD_ROOT="$BUILD" "$@" || return 1
  cmake --build "$dir" -j "$JOBS" || return 1
}

# The target trees that the tests boot.
TARGET_VARIANTS=(
  "armv7-a none"
  "armv7-a semihosting"
  "armv5te none"
  "armv4 none"
)

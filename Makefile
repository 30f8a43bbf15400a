# Entry points of the project. Each one runs scripts/setup first, so a fresh
# Debian machine needs nothing installed by hand.
#
#   make check   build everything and run every test
#   make demo    build the image around the bundled test kernel and boot it in QEMU
#   make image KERNEL=<file> [KERNEL_BSS=<bytes>] [ARCH=armv7-a|armv5te|armv4]
#              [CONSOLE=none|semihosting] [OUT=<file>]
#   make bench   run the benchmarks

ARCH ?= armv7-a
CONSOLE ?= none
OUT ?= build/image
KERNEL_BSS ?= 0

.PHONY: all setup check demo image bench clean

all: check

setup:
	@scripts/setup

check: setup
	@scripts/check

demo: setup
	@scripts/demo

image: setup
	@scripts/image "$(KERNEL)" "$(KERNEL_BSS)" "$(ARCH)" "$(CONSOLE)" "$(OUT)"

bench: setup
	@scripts/bench

clean:
	rm -rf build

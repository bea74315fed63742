# `make kernel-test`: the real uvcvideo driver in a QEMU guest. Builds what the
# guest runs, then scripts/kernel-test/run-tests boots the distribution's kernel
# (fetched into $(BUILD)/kernel on first use) with the build tree shared
# read-only and runs the cases against cameras attached through vhci_hcd.
# KT_CASES picks cases by shell patterns, comma-separated (e.g. 'unplug-*,hang-*');
# KT_ACCEL=tcg forces emulation; KT_CPUS=N gives the guest N CPUs (default 2).
# docs/real-cameras.md describes it.
KT_TARGETS ?= quillon quillon-batch camlib quillon-usbcam linux_hardware_tests quillon_kernel_bench \
  quillon_demo_firmware quillon_demo_other_firmware quillon_demo_scenario
KT_CASES ?=

.PHONY: kernel-test

kernel-test: configure
	cmake --build $(BUILD) -j $(JOBS) --target $(KT_TARGETS)
	scripts/kernel-test/run-tests $(BUILD) '$(KT_CASES)'

# `make kernel-bench`: the real path's cost (bench/kernel_bench.cpp) in the same
# guest; KT_BENCH_PAIRS burns and replays a path (default 3).
KT_BENCH_PAIRS ?= 3

.PHONY: kernel-bench

kernel-bench: configure
	cmake --build $(BUILD) -j $(JOBS) --target quillon_kernel_bench quillon-usbcam
	scripts/kernel-test/run-guest --build $(BUILD) -- scripts/kernel-test/guest-bench $(BUILD) $(KT_BENCH_PAIRS)

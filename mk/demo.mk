# `make demo`: builds what the demo runs (quillon, the library, the demo
# firmware and the two tools that make it, the demo scenario, the version
# reader; no tests, benchmarks, fuzz targets or other tools), then upgrades a
# simulated camera with `quillon -h` on a fresh copy of the demo scenario the
# build laid out and shows the outcome and the firmware versions before and
# after. `make test` builds the rest in the same tree.
demo: configure
	cmake --build $(BUILD) -j $(JOBS) --target quillon_demo
	$(BUILD)/examples/demo/run-demo $(abspath $(BUILD))/demo-run

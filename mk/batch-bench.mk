# make bench-batch: the wall time of quillon-batch upgrading 8 simulated
# cameras against quillon -h upgrading one, run side by side (figures in
# docs/performance.md). A script, not part of the benchmark program: what is
# measured is whole processes, with the workers the batch starts.
.PHONY: bench-batch

BATCH_BENCH_ARGS ?=

bench-batch: build
	bench/batch_bench.sh $(BUILD) $(BATCH_BENCH_ARGS)

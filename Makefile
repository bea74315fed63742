# The two commands of the README: `make demo` and `make test`.
BUILD ?= build
JOBS ?= 2
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
# WERROR=ON turns compiler warnings into errors (CI sets it).
WERROR ?= OFF

.PHONY: all deps configure build test demo asan tsan clean format-check

all: build

deps:
	@scripts/install-deps --check 2>/dev/null || scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) -DQUILLON_WERROR=$(WERROR)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The test programs whose code uses threads: timed calls, enumeration probes,
# the upgrade worker, the dialogs' cross-thread requests and the USB face's
# reader and worker. Only they (and what they need) are built for
# ThreadSanitizer: camlib's tests also run a C program against the shared library.
TSAN_PROGRAMS ?= transport camlib app ui e2e usbface
TSAN_TARGETS ?= $(TSAN_PROGRAMS:%=%_tests) camlib camlib_c_test
TSAN_TESTS ?= ^($(subst $(eval) ,|,$(strip $(TSAN_PROGRAMS))))\.

# Sanitizer runs of the whole suite (address + undefined) and of the tests that use threads.
asan:
	$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DCMAKE_BUILD_TYPE=Debug -DQUILLON_SANITIZE=address,undefined"

tsan:
	$(MAKE) configure BUILD=build-tsan CMAKE_FLAGS="-DCMAKE_BUILD_TYPE=Debug -DQUILLON_SANITIZE=thread"
	cmake --build build-tsan -j $(JOBS) --target $(TSAN_TARGETS)
	cd build-tsan && ctest --output-on-failure -j $(JOBS) -R '$(TSAN_TESTS)'

# Every C and C++ file the build compiles is in the project's format
# (.clang-format); lists the files that are not and fails. clang-format -i
# on them fixes it.
format-check:
	git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

clean:
	rm -rf build build-asan build-tsan

# Further targets (demo, bench, fuzz) live in mk/.
-include mk/*.mk

# `make package`: the Debian package quillon_<version>_<arch>.deb in $(BUILD),
# made by CPack (cmake/quillon_package.cmake says what it holds and why CPack).
# The build dir is configured for the prefix /usr, where the package's files
# go; only what the package holds is built (no tests, benchmarks or fuzz
# targets).
#
# `make package-check` (root): makes the package, runs lintian on it, installs
# it with dpkg, runs the installed quillon -h and Python module on a copy of
# the demo scenario and removes the package again, on failure too
# (cmake/package-check.in). Not part of `make test`: it changes the machine.
PACKAGE_FLAGS ?= -DCMAKE_INSTALL_PREFIX=/usr

.PHONY: package package-check

package: deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) -DQUILLON_WERROR=$(WERROR) $(PACKAGE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target quillon_installables
	cd $(BUILD) && cpack --config CPackConfig.cmake

package-check: package
	cmake --build $(BUILD) -j $(JOBS) --target quillon_demo_scenario
	$(BUILD)/package-check

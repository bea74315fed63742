#!/usr/bin/env bash
# Installs this build into a fresh prefix (cmake --install --prefix) and checks
# it as a user of the installed files would:
#   layout        the versioned library, its development files, the programs,
#                 the manual pages and the docs are where they belong
#   pkg-config    a C program built with `pkg-config --cflags --libs camlib`
#                 runs against simulated cameras
#   find-package  the same program built by a CMake project through
#                 find_package(camlib) and camlib::camlib
# The build's settings come in the environment (tests/install.cmake).
# Exit status 77: skipped, with the reason on standard output.
set -euo pipefail

mode=$1
: "${BUILD_DIR:?}" "${LIBDIR:?}" "${VERSION:?}" "${FIRMWARE:?}" "${FIRMWARE_DAY_VER:?}"
: "${MAN_PAGES:?}" "${CMAKE:=cmake}" "${CC:=cc}" "${SANITIZE_FLAGS:=}"
here=$(cd "$(dirname "$0")" && pwd)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
libdir=$prefix/$LIBDIR

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

"$CMAKE" --install "$BUILD_DIR" --prefix "$prefix" >"$tmp/install.log" 2>&1 ||
  { cat "$tmp/install.log" >&2; fail "cmake --install"; }

# A scenario of one camera holding the demo's older firmware, in a directory
# of its own: the library may write to the flash file.
scenario() {
  mkdir -p "$tmp/scenario"
  cp "$here/cameras.json" "$tmp/scenario/cameras.json"
  cp "$FIRMWARE" "$tmp/scenario/camera.bin"
}

# Fails unless `program` loads the installed library (not the build tree's,
# not a system-wide one).
expect_installed_library() {
  local program=$1 libs loaded
  libs=$(ldd "$program")
  loaded=$(sed -n 's/^[[:space:]]*libcamlib\.so\.1 => \(.*\) (0x[0-9a-f]*)$/\1/p' <<<"$libs")
  if [ -z "$loaded" ] || [ "$(realpath "$loaded")" != "$(realpath "$libdir/libcamlib.so.1")" ]; then
    echo "$libs" >&2
    fail "$program does not load $libdir/libcamlib.so.1"
  fi
}

# Runs a program built against the installed library and checks that it
# loaded that library and read the camera through it.
run_consumer() {
  local program=$1
  expect_installed_library "$program"
  scenario
  local out
  out=$(env -u QUILLON_DEVICE QUILLON_SIMULATOR="$tmp/scenario" "$program") ||
    fail "$program exited with $?"
  echo "$out"
  grep -qx "cameras: 1" <<<"$out" || fail "expected one camera"
  grep -qx "chip: 0x88" <<<"$out" || fail "expected chip 0x88"
  grep -q "^version: .*$FIRMWARE_DAY_VER\$" <<<"$out" || fail "expected the firmware of $FIRMWARE"
}

check_layout() {
  local f
  [ -f "$libdir/libcamlib.so.$VERSION" ] || fail "no $LIBDIR/libcamlib.so.$VERSION"
  [ "$(readlink "$libdir/libcamlib.so.1")" = "libcamlib.so.$VERSION" ] ||
    fail "libcamlib.so.1 does not name libcamlib.so.$VERSION"
  [ "$(readlink "$libdir/libcamlib.so")" = "libcamlib.so.1" ] ||
    fail "libcamlib.so (for linking) does not name libcamlib.so.1"
  grep -q 'SONAME.*\[libcamlib\.so\.1\]' <<<"$(readelf -d "$libdir/libcamlib.so.$VERSION")" ||
    fail "the library's SONAME is not libcamlib.so.1"
  for f in include/camlib/camlib.h "$LIBDIR/pkgconfig/camlib.pc" \
    "$LIBDIR/cmake/camlib/camlibConfig.cmake" "$LIBDIR/cmake/camlib/camlibConfigVersion.cmake" \
    share/doc/quillon/copyright share/doc/quillon/changelog.gz share/doc/quillon/README.md; do
    [ -f "$prefix/$f" ] || fail "no $f"
  done
  grep -qx "prefix=$prefix" "$libdir/pkgconfig/camlib.pc" ||
    fail "camlib.pc does not name the prefix it was installed under"
  for f in quillon quillon-pack quillon-batch quillon-usbcam; do
    [ -x "$prefix/bin/$f" ] || fail "no bin/$f"
    if [ "$MAN_PAGES" = ON ]; then
      for page in "share/man/man1/$f.1.gz" "share/man/zh_CN/man1/$f.1.gz"; do
        grep -q "^\.TH \"$f\" \"1\"" <<<"$(gzip -dc "$prefix/$page")" ||
          fail "no manual page $page"
      done
    fi
  done
  [ ! -e "$prefix/bin/quillon-demo-image" ] || fail "the build's own tool quillon-demo-image is installed"
  # The programs load the library installed beside them, under any prefix.
  expect_installed_library "$prefix/bin/quillon"
  expect_installed_library "$prefix/bin/quillon-batch"
  echo "layout of $prefix: fine"
}

build_with_pkg_config() {
  command -v pkg-config >/dev/null || { echo "pkg-config is not installed"; exit 77; }
  # Only the installed camlib.pc, not one of the machine's.
  export PKG_CONFIG_LIBDIR=$libdir/pkgconfig
  unset PKG_CONFIG_PATH
  [ "$(pkg-config --modversion camlib)" = "$VERSION" ] || fail "pkg-config gives another version"
  # shellcheck disable=SC2046,SC2086
  "$CC" -std=c99 -Wall -Werror $SANITIZE_FLAGS $(pkg-config --cflags camlib) \
    -o "$tmp/consumer" "$here/camlib_consumer.c" $(pkg-config --libs camlib) \
    -Wl,-rpath,"$(pkg-config --variable=libdir camlib)" || fail "building with pkg-config"
  run_consumer "$tmp/consumer"
}

build_with_find_package() {
  local generator=()
  command -v ninja >/dev/null && generator=(-G Ninja)
  "$CMAKE" -S "$here/consumer" -B "$tmp/build" "${generator[@]}" \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$CC" \
    -DCMAKE_C_FLAGS="$SANITIZE_FLAGS" -DCMAKE_EXE_LINKER_FLAGS="$SANITIZE_FLAGS" \
    >"$tmp/configure.log" 2>&1 || { cat "$tmp/configure.log" >&2; fail "configuring"; }
  grep -qx "camlib_DIR:PATH=$libdir/cmake/camlib" "$tmp/build/CMakeCache.txt" ||
    fail "find_package found another camlib: $(grep camlib_DIR "$tmp/build/CMakeCache.txt")"
  "$CMAKE" --build "$tmp/build" >"$tmp/build.log" 2>&1 ||
    { cat "$tmp/build.log" >&2; fail "building"; }
  run_consumer "$tmp/build/camlib_consumer"
}

case $mode in
  layout) check_layout ;;
  pkg-config) build_with_pkg_config ;;
  find-package) build_with_find_package ;;
  *) fail "unknown mode $mode" ;;
esac

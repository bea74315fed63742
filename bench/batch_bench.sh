#!/usr/bin/env bash
# The wall time of `quillon-batch upgrade` on N simulated cameras (default 8)
# against `quillon -h` on one, on the real clock with latency_us 125. The two
# runs alternate, ROUNDS pairs (default 3), so that a busy moment of the
# machine falls on both; the ratio is the median of the pairs' ratios.
#
#   bench/batch_bench.sh BUILD_DIR [CAMERAS] [ROUNDS]
set -eu

build="${1:?usage: batch_bench.sh BUILD_DIR [CAMERAS] [ROUNDS]}"
cameras="${2:-8}"
rounds="${3:-3}"
quillon="$build/app/main/quillon"
batch="$build/tools/quillon-batch"
old_image="$build/firmware/quillon-demo-old.bin"
for f in "$quillon" "$batch" "$old_image"; do
  [ -e "$f" ] || { echo "batch_bench: $f is missing; build first" >&2; exit 2; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A scenario of `count` demo cameras holding the old build, in `dir`.
make_scenario() {
  local dir="$1" count="$2" i sep=""
  mkdir -p "$dir"
  {
    echo '{ "clock": "real", "latency_us": 125, "cameras": ['
    for ((i = 0; i < count; i++)); do
      cp "$old_image" "$dir/cam$i.bin"
      printf '%s{ "name": "Bench Camera %d", "path": "usb#vid_1d6b&pid_0102&mi_00#7&bench&0&%04d",\n' "$sep" "$i" "$i"
      printf '  "nodes": 4, "xu_node": 2, "registers": { "0x101F": "0x5A", "0x80F0": "0x88" },\n'
      printf '  "read_only": { "0x80F0": "0xFF" }, "arch": 1, "command_registers": true,\n'
      printf '  "rom": { "address": "0xAFF8", "code": "QMCT0", "version": 1, "byte6": "0x46" },\n'
      printf '  "flash": { "file": "cam%d.bin", "size": "0x40000", "ids": { "9F": "c2 20 10" } } }\n' "$i"
      sep=","
    done
    echo '] }'
  } > "$dir/cameras.json"
}

now() { date +%s.%N; }

# Seconds a command takes on a fresh scenario of `count` cameras.
timed() {
  local count="$1" expect="$2"; shift 2
  local dir="$work/run$RANDOM$RANDOM" start end status=0
  make_scenario "$dir" "$count"
  start="$(now)"
  QUILLON_SIMULATOR="$dir" QUILLON_UI=console "$@" </dev/null >"$dir/out" 2>&1 || status=$?
  end="$(now)"
  if [ "$status" -ne "$expect" ]; then
    echo "batch_bench: '$*' exited with $status, not $expect:" >&2
    cat "$dir/out" >&2
    exit 1
  fi
  rm -rf "$dir"
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f\n", b - a }'
}

echo "quillon-batch upgrade on $cameras cameras against quillon -h on one;"
echo "real clock, latency_us 125, $rounds alternating pairs"
ratios=()
for ((r = 1; r <= rounds; r++)); do
  one="$(timed 1 1 "$quillon" -h)"        # quillon -h: exit 1 after an upgrade
  all="$(timed "$cameras" 0 "$batch" upgrade)"
  ratio="$(awk -v a="$all" -v b="$one" 'BEGIN { printf "%.6f\n", a / b }')"
  ratios+=("$ratio")
  printf 'pair %d: quillon -h %.2f s, quillon-batch %.2f s, ratio %.2f\n' "$r" "$one" "$all" "$ratio"
done
median="$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }')"
printf 'batch ratio (%d cameras at once / one camera): %.2f\n' "$cameras" "$median"

# shellcheck shell=bash
# Sourced by run-guest: fetches the distribution's kernel package, keeps what
# the guest needs (the kernel image and the modules below with their
# dependencies) and builds the initramfs, all inside one cache directory.
# Nothing is installed on the machine. Only the download is retried; a second
# run finds everything in the cache and does not ask the network.

# The modules the guest loads, with what they depend on: the 9p file system
# over virtio for the shared root, the USB/IP host controller, the UVC driver.
kernel_wanted_modules=(virtio_pci 9pnet_virtio 9p vhci-hcd uvcvideo)

# The versioned kernel package the metapackage depends on today.
kernel_package_name() {
  local dep
  dep=$(apt-cache depends linux-image-amd64 2>/dev/null |
    sed -n 's/^ *Depends: \(linux-image-[0-9][^ ]*\)$/\1/p' | head -n 1)
  [ -n "$dep" ] || return 1
  echo "$dep"
}

# apt-get download, retried: mirrors fail now and then, and a stale package
# list names a version the archive no longer has (then the list is refreshed).
kernel_download() {
  local dir=$1 pkg attempt
  for attempt in 1 2 3 4; do
    if pkg=$(kernel_package_name); then
      for name in "$pkg-unsigned" "$pkg"; do
        if (cd "$dir" && apt-get download -o APT::Sandbox::User=root "$name" >&2); then
          return 0
        fi
      done
    fi
    echo "kernel: download attempt $attempt failed" >&2
    if [ "$(id -u)" -eq 0 ]; then apt-get update -qq >&2 || true; fi
    sleep $((attempt * 5))
  done
  echo "kernel: could not download the kernel package named by linux-image-amd64" >&2
  return 1
}

# depends= of a module file, one name a line.
kernel_module_depends() {
  grep -ao 'depends=[^[:cntrl:]]*' "$1" | head -n 1 | sed 's/^depends=//' | tr ',' '\n' | sed '/^$/d'
}

# Appends to $order the modules $1 needs, then $1 itself (depth first).
kernel_resolve() {
  local name=$1 tree=$2 file dep
  case " $order " in *" $name "*) return 0 ;; esac
  file=$(find "$tree" -name "$name.ko" -print -quit)
  if [ -z "$file" ]; then
    file=$(find "$tree" -name "$(echo "$name" | tr _ -).ko" -print -quit)
  fi
  if [ -z "$file" ]; then
    file=$(find "$tree" -name "$(echo "$name" | tr - _).ko" -print -quit)
  fi
  [ -n "$file" ] || { echo "kernel: module $name not found" >&2; return 1; }
  while read -r dep; do
    kernel_resolve "$dep" "$tree" || return 1
  done < <(kernel_module_depends "$file")
  case " $order " in *" $name "*) return 0 ;; esac
  order="$order $name"
  cp "$file" "$kernel_modules_out/$name.ko"
}

# Unpacks the package and keeps the kernel image and the modules in load order.
kernel_unpack() {
  local dir=$1 deb unpack tree m
  deb=$(ls "$dir"/linux-image-*.deb 2>/dev/null | head -n 1)
  [ -n "$deb" ] || return 1
  unpack=$dir/unpack
  rm -rf "$unpack" "$dir/modules"
  mkdir -p "$unpack" "$dir/modules"
  dpkg-deb -x "$deb" "$unpack" || return 1
  cp "$unpack"/boot/vmlinuz-* "$dir/vmlinuz" || return 1
  tree=$(ls -d "$unpack"/lib/modules/* | head -n 1)
  order=
  kernel_modules_out=$dir/modules
  for m in "${kernel_wanted_modules[@]}"; do
    kernel_resolve "$m" "$tree" || return 1
  done
  echo "$order" | tr ' ' '\n' | sed '/^$/d' >"$dir/modules/order"
  basename "$tree" >"$dir/version"
  rm -rf "$unpack"
}

# Busybox, the guest's init and the modules, as a gzip-compressed cpio archive.
kernel_initramfs() {
  local dir=$1 stage applet
  stage=$dir/initramfs.d
  rm -rf "$stage"
  mkdir -p "$stage"/{bin,proc,sys,dev,root,modules}
  cp "$(command -v busybox)" "$stage/bin/busybox"
  file -L "$stage/bin/busybox" 2>/dev/null | grep -q 'statically linked' ||
    ldd "$stage/bin/busybox" 2>&1 | grep -q 'not a dynamic' || {
    echo "kernel: busybox is not statically linked (install busybox-static)" >&2
    return 1
  }
  for applet in $(busybox --list); do
    # busybox lists itself; that link would point at itself.
    [ "$applet" = busybox ] || ln -s busybox "$stage/bin/$applet"
  done
  # $here: the directory of run-guest, which sources this file.
  # shellcheck disable=SC2154
  cp "$here/guest-init" "$stage/init"
  chmod +x "$stage/init"
  cp "$dir"/modules/* "$stage/modules/"
  (cd "$stage" && find . | busybox cpio -o -H newc 2>/dev/null) | gzip -1 >"$dir/initramfs.gz.new" || return 1
  mv "$dir/initramfs.gz.new" "$dir/initramfs.gz"
  rm -rf "$stage"
}

kernel_prepare() {
  local dir=$1
  if [ ! -s "$dir/vmlinuz" ] || [ ! -s "$dir/modules/order" ]; then
    if ! ls "$dir"/linux-image-*.deb >/dev/null 2>&1; then
      echo "kernel: fetching the distribution's kernel into $dir" >&2
      kernel_download "$dir" || return 1
    fi
    kernel_unpack "$dir" || { echo "kernel: unpacking failed" >&2; return 1; }
  fi
  if [ ! -s "$dir/initramfs.gz" ] || [ "$here/guest-init" -nt "$dir/initramfs.gz" ] ||
    [ "$here/kernel.sh" -nt "$dir/initramfs.gz" ]; then
    kernel_initramfs "$dir" || { echo "kernel: building the initramfs failed" >&2; return 1; }
  fi
}

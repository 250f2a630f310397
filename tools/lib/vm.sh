# A small x86-64 virtual machine for machines whose kernel runs no 32-bit user code: Debian's kernel,
# under QEMU's software emulation, boots on this machine's own root (shared read-only), so the guest
# has the same Wine, Xvfb and CMake at the same paths and runs our 32-bit Windows programs.
VM_CACHE=${CORVANA_VM_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/corvana-vm}
# One folder per version of the guest's start-up, so that builds of different versions share none.
VM_DIR=$VM_CACHE/$(cat "$TOP/tools/vm/init" "$TOP/tools/lib/vm.sh" | sha256sum | cut -c1-16)

# The name of the package that holds Debian's current kernel for this machine's architecture.
corvana_vm_kernel_package() {
  apt-cache depends linux-image-amd64 2>/dev/null | sed -n 's/.*Depends: \(linux-image-[0-9].*\)/\1/p' | head -1
}

# Fetches a kernel package and a static busybox into $VM_DIR/deb.
corvana_vm_download() {
  rm -f "$VM_DIR"/deb/*.deb
  (cd "$VM_DIR/deb" && chmod 777 . && apt-get download -qq "$1" busybox-static >/dev/null 2>&1)
}

# Fetches the kernel and a static busybox, and builds the guest's first-stage file system.
corvana_vm_prepare() {
  local kpkg ver m f
  [ -f "$VM_DIR/ready" ] && return 0
  command -v qemu-system-x86_64 >/dev/null || { echo "vm: qemu-system-x86_64 is missing" >&2; return 1; }
  rm -rf "$VM_DIR"
  mkdir -p "$VM_DIR/deb" "$VM_DIR/k" "$VM_DIR/bb"
  # Old package lists may name no kernel, or one the mirror has dropped since: then they are read
  # afresh once and the kernel looked up and fetched again.
  kpkg=$(corvana_vm_kernel_package)
  if [ -z "$kpkg" ] || ! corvana_vm_download "$kpkg"; then
    local sudo=
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    $sudo apt-get update -qq >/dev/null 2>&1
    kpkg=$(corvana_vm_kernel_package)
    [ -n "$kpkg" ] || { echo "vm: no Debian kernel package found" >&2; return 1; }
    corvana_vm_download "$kpkg" || { echo "vm: could not download $kpkg and busybox-static" >&2; return 1; }
  fi
  dpkg-deb -x "$VM_DIR"/deb/linux-image-*.deb "$VM_DIR/k"
  dpkg-deb -x "$VM_DIR"/deb/busybox-static_*.deb "$VM_DIR/bb"
  ver=$(ls "$VM_DIR/k/lib/modules")
  local bb="$VM_DIR/bb/bin/busybox" ir="$VM_DIR/initrd" mods="$VM_DIR/k/lib/modules/$ver"
  "$bb" depmod -b "$VM_DIR/k" "$ver"
  mkdir -p "$ir/bin" "$ir/proc" "$ir/sys" "$ir/dev" "$ir/lib/modules/$ver"
  cp "$bb" "$ir/bin/busybox"
  cp "$TOP/tools/vm/init" "$ir/init"
  chmod 755 "$ir/init"
  for m in fs/9p/9p net/9p/9pnet_virtio drivers/virtio/virtio_pci drivers/block/virtio_blk fs/ext4/ext4 \
           crypto/crc32c_generic drivers/net/virtio_net fs/overlayfs/overlay; do
    for f in $(grep -E "^kernel/$m\.ko:" "$mods/modules.dep" | tr -d ':'); do
      mkdir -p "$ir/lib/modules/$ver/$(dirname "$f")"
      cp "$mods/$f" "$ir/lib/modules/$ver/$f"
    done
  done
  "$bb" depmod -b "$ir" "$ver"
  (cd "$ir" && find . | "$bb" cpio -o -H newc 2>/dev/null | gzip -1 >"$VM_DIR/initrd.gz") || return 1
  cp "$VM_DIR"/k/boot/vmlinuz-* "$VM_DIR/vmlinuz"
  rm -rf "$VM_DIR/deb" "$VM_DIR/k" "$VM_DIR/bb" "$ir"
  touch "$VM_DIR/ready"
}

# How many processors the virtual machine gets: CORVANA_VM_CPUS, else this machine's (8 at the most).
corvana_vm_cpus() {
  local cpus=${CORVANA_VM_CPUS:-$(nproc)}
  [ "$cpus" -gt 8 ] && cpus=8
  echo "$cpus"
}

# Runs a command in the virtual machine and returns its exit code. The folders in VM_RW (':'-separated,
# absolute) are writable in the guest at the same paths; everything else is the host's, read-only.
# The guest's /root (HOME) is a scratch disk kept in $BUILD_DIR/vm, so a Wine prefix there lasts.
# With VM_GO=1 the guest's second serial port (/dev/ttyS1) reads what corvana_vm_go sends: a command
# started before the build it needs can wait there for the build's end.
#   corvana_vm_run COMMAND [ARGS...]
corvana_vm_run() {
  corvana_vm_prepare || return 1
  local job="$BUILD_DIR/vm" rw a i=0 shares=() cpus mem rc go=()
  # The source folder is shared too: the guest mounts its own /tmp, /run and /root over the host's,
  # which would hide a checkout there. A folder inside another shared one is not shared again (a
  # mount point could not be removed in the guest).
  a=${VM_RW:-}
  rw=$(printf '%s\n' ${a//:/ } "$TOP" "$BUILD_DIR" | awk 'NF { print length($0) "\t" $0 }' | sort -n | cut -f2- |
       awk '{ for (i = 1; i <= n; i++) if ($0 == kept[i] || index($0, kept[i] "/") == 1) next; kept[++n] = $0 }
            END { for (i = 1; i <= n; i++) printf "%s%s", (i > 1 ? ":" : ""), kept[i] }')
  mkdir -p "$job"
  rm -f "$job/rc"
  if [ ! -f "$job/scratch.img" ]; then
    truncate -s 16G "$job/scratch.img" && "$(PATH=$PATH:/usr/sbin:/sbin command -v mkfs.ext4 || echo mkfs.ext4)" -q -F -O ^metadata_csum "$job/scratch.img" ||
      { echo "vm: could not make the scratch disk" >&2; return 1; }
  fi
  {
    echo "export HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
    echo "export LANG=${LANG:-C.UTF-8} TERM=dumb BUILD_DIR='$BUILD_DIR'"
    [ -n "${VM_ENV:-}" ] && echo "export $VM_ENV"
    printf 'cd %q 2>/dev/null || cd %q || exit 1\n' "$PWD" "$TOP"
    printf 'exec'
    for a in "$@"; do printf ' %q' "$a"; done
    echo
  } >"$job/job"
  local IFS=:
  for a in $rw; do
    shares+=(-virtfs "local,path=$a,mount_tag=rw$i,security_model=none,multidevs=remap")
    i=$((i + 1))
  done
  unset IFS
  if [ "${VM_GO:-}" = 1 ]; then
    rm -f "$job/go.in" "$job/go.out"
    mkfifo "$job/go.in" "$job/go.out" || { echo "vm: could not make the go channel" >&2; return 1; }
    go=(-serial "pipe:$job/go")
  fi
  cpus=$(corvana_vm_cpus)
  # Each test program that runs side by side needs its own Wine processes and X server.
  mem=${CORVANA_VM_MEM:-$((2 + cpus))G}
  timeout "${CORVANA_VM_TIMEOUT:-5000}" qemu-system-x86_64 -accel tcg,thread=multi -smp "$cpus" -m "$mem" \
    -cpu max,smap=off,pku=off -display none -vga none -monitor none -serial stdio "${go[@]}" -no-reboot \
    -kernel "$VM_DIR/vmlinuz" -initrd "$VM_DIR/initrd.gz" \
    -append "console=ttyS0 quiet loglevel=0 panic=-1 corvjob=$job corvrw=$rw" \
    -drive "file=$job/scratch.img,format=raw,if=virtio,cache=unsafe" \
    -nic user,model=virtio-net-pci,restrict=on \
    -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
    "${shares[@]}" </dev/null
  rc=$?
  [ $rc -eq 124 ] && { echo "vm: the virtual machine did not end within ${CORVANA_VM_TIMEOUT:-5000} s" >&2; return 1; }
  [ -f "$job/rc" ] || { echo "vm: the virtual machine ended without running the job (qemu: $rc)" >&2; return 1; }
  return "$(cat "$job/rc")"
}

# Sends one word to the guest's second serial port (corvana_vm_run with VM_GO=1), after empty lines: a
# port drops what reached it before the guest opened it. The channel is opened for reading and writing,
# so that a machine that has already ended never holds the sender.
corvana_vm_go() {
  local job="$BUILD_DIR/vm" fd
  [ -p "$job/go.in" ] || return 1
  exec {fd}<>"$job/go.in" || return 1
  printf '\n%.0s' $(seq 1 32) >&"$fd"
  echo "$1" >&"$fd"
  exec {fd}>&-
}

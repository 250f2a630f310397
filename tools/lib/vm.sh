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
# An interrupted run ends its machine and removes its job folder.
#   corvana_vm_run COMMAND [ARGS...]
corvana_vm_run() {
  trap 'corvana_vm_end; exit 130' INT
  trap 'corvana_vm_end; exit 143' TERM HUP
  corvana_vm_start "$@" || { corvana_vm_end; return 1; }
  corvana_vm_wait
}

# Starts the machine in the background (corvana_vm_wait waits for it, corvana_vm_end ends it at once):
# VM_PID is its process, VM_JOB the job folder of this run alone (the job, its exit code, the go channel),
# so that runs side by side in one build folder, and a tools/wine-run by hand beside a tools/test, keep
# apart. The scratch disk lasts between runs: a run that finds another one on it gets a disk of its own
# for the run (its Wine prefix is then booted afresh), as two machines cannot share one.
# The machine's console goes to VM_CONSOLE when it is set (the file of the run that has the disk).
# With VM_GO=1 the guest's second serial port (/dev/ttyS1) reads what corvana_vm_go sends: a command
# started before the build it needs can wait there for the build's end.
#   corvana_vm_start COMMAND [ARGS...]
corvana_vm_start() {
  local base="$BUILD_DIR/vm" disk rw a i=0 shares=() cpus mem go=()
  VM_PID= VM_JOB= VM_GO_IN= VM_GO_OUT= VM_LOCK=
  corvana_vm_prepare || return 1
  # The source folder is shared too: the guest mounts its own /tmp, /run and /root over the host's,
  # which would hide a checkout there. A folder inside another shared one is not shared again (a
  # mount point could not be removed in the guest).
  a=${VM_RW:-}
  rw=$(printf '%s\n' ${a//:/ } "$TOP" "$BUILD_DIR" | awk 'NF { print length($0) "\t" $0 }' | sort -n | cut -f2- |
       awk '{ for (i = 1; i <= n; i++) if ($0 == kept[i] || index($0, kept[i] "/") == 1) next; kept[++n] = $0 }
            END { for (i = 1; i <= n; i++) printf "%s%s", (i > 1 ? ":" : ""), kept[i] }')
  mkdir -p "$base" && VM_JOB=$(mktemp -d "$base/job.XXXXXX") || { echo "vm: could not make a job folder in $base" >&2; return 1; }
  # The lock lasts as long as the machine (which inherits it), even past this shell.
  disk="$base/scratch.img"
  exec {VM_LOCK}>>"$base/scratch.lock" || return 1
  if ! flock -n "$VM_LOCK"; then
    disk="$VM_JOB/scratch.img"
    [ -n "${VM_CONSOLE:-}" ] && VM_CONSOLE="$VM_JOB/console.log"
    echo "vm: another run of $BUILD_DIR uses its scratch disk${VM_CONSOLE:+ and console}: this run has its own" >&2
  fi
  if [ ! -f "$disk" ]; then
    { truncate -s 16G "$disk.new" && "$(PATH=$PATH:/usr/sbin:/sbin command -v mkfs.ext4 || echo mkfs.ext4)" -q -F -O ^metadata_csum "$disk.new" &&
        mv -f "$disk.new" "$disk"; } || { rm -f "$disk.new"; echo "vm: could not make the scratch disk" >&2; return 1; }
  fi
  {
    echo "export HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
    echo "export LANG=${LANG:-C.UTF-8} TERM=dumb BUILD_DIR='$BUILD_DIR'"
    [ -n "${VM_ENV:-}" ] && echo "export $VM_ENV"
    printf 'cd %q 2>/dev/null || cd %q || exit 1\n' "$PWD" "$TOP"
    printf 'exec'
    for a in "$@"; do printf ' %q' "$a"; done
    echo
  } >"$VM_JOB/job"
  local IFS=:
  for a in $rw; do
    shares+=(-virtfs "local,path=$a,mount_tag=rw$i,security_model=none,multidevs=remap")
    i=$((i + 1))
  done
  unset IFS
  # The go channel exists and is held open from before the machine starts until the run ends: bytes
  # written into a pipe that nobody holds open are dropped, and the machine opens it only as it starts.
  if [ "${VM_GO:-}" = 1 ]; then
    mkfifo "$VM_JOB/go.in" "$VM_JOB/go.out" && exec {VM_GO_IN}<>"$VM_JOB/go.in" {VM_GO_OUT}<>"$VM_JOB/go.out" ||
      { echo "vm: could not make the go channel" >&2; return 1; }
    go=(-serial "pipe:$VM_JOB/go")
  fi
  cpus=$(corvana_vm_cpus)
  # Each test program that runs side by side needs its own Wine processes and X server.
  mem=${CORVANA_VM_MEM:-$((2 + cpus))G}
  # In this shell's process group (--foreground), so that an interrupt from the terminal reaches the
  # machine too, and ending VM_PID ends the machine. The machine holds the go channel on its own.
  ( [ -n "${VM_GO_IN:-}" ] && exec {VM_GO_IN}<&- {VM_GO_OUT}<&-
  [ -n "${VM_CONSOLE:-}" ] && exec >"$VM_CONSOLE" 2>&1
  exec timeout --foreground "${CORVANA_VM_TIMEOUT:-5000}" qemu-system-x86_64 -accel tcg,thread=multi -smp "$cpus" -m "$mem" \
    -cpu max,smap=off,pku=off -display none -vga none -monitor none -serial stdio "${go[@]}" -no-reboot \
    -kernel "$VM_DIR/vmlinuz" -initrd "$VM_DIR/initrd.gz" \
    -append "console=ttyS0 quiet loglevel=0 panic=-1 corvjob=$VM_JOB corvrw=$rw" \
    -drive "file=$disk,format=raw,if=virtio,cache=unsafe" \
    -nic user,model=virtio-net-pci,restrict=on \
    -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
    "${shares[@]}" </dev/null ) &
  VM_PID=$!
}

# Waits for the machine of corvana_vm_start to end and returns the job's exit code.
corvana_vm_wait() {
  local rc
  wait "$VM_PID"
  rc=$?
  VM_PID=
  if [ $rc -eq 124 ]; then
    echo "vm: the virtual machine did not end within ${CORVANA_VM_TIMEOUT:-5000} s" >&2
    rc=1
  elif [ -f "$VM_JOB/rc" ]; then
    rc=$(cat "$VM_JOB/rc")
  else
    echo "vm: the virtual machine ended without running the job (qemu: $rc)" >&2
    rc=1
  fi
  corvana_vm_end
  return "$rc"
}

# Ends the machine of corvana_vm_start at once (by its process) and removes its job folder.
corvana_vm_end() {
  if [ -n "${VM_PID:-}" ]; then
    kill -TERM "$VM_PID" 2>/dev/null
    wait "$VM_PID" 2>/dev/null
    VM_PID=
  fi
  [ -n "${VM_GO_IN:-}" ] && exec {VM_GO_IN}<&- {VM_GO_OUT}<&-
  [ -n "${VM_LOCK:-}" ] && exec {VM_LOCK}>&-
  VM_GO_IN= VM_GO_OUT= VM_LOCK=
  [ -n "${VM_JOB:-}" ] && rm -rf "$VM_JOB"
  VM_JOB=
}

# Sends one word to the guest's second serial port (corvana_vm_start with VM_GO=1) once the guest says
# it listens there: what reaches a port before the guest opened it is lost. Until then the word waits;
# a machine that ends first never hears it, and the sender does not wait for it any longer.
corvana_vm_go() {
  local part line= rc
  [ -n "${VM_GO_IN:-}" ] || return 1
  while kill -0 "$VM_PID" 2>/dev/null; do
    IFS= read -r -t 2 part <&"$VM_GO_OUT"
    rc=$?
    line+=$part
    [ $rc -gt 128 ] && continue
    [ $rc -eq 0 ] || return 1
    if [ "${line%$'\r'}" = listening ]; then
      echo "$1" >&"$VM_GO_IN"
      return
    fi
    line=
  done
  return 1
}

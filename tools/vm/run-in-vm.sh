#!/usr/bin/env bash
# Runs one command in a throw-away VM whose kernel has SocketCAN, with vcan0 up, and ends with the
# command's exit status. `make test-socketcan` runs the driver's SocketCAN tests with it, because the
# kernels of the machines we build on have no SocketCAN.
#
# Usage: tools/vm/run-in-vm.sh [-t SECONDS] [-e VAR=VALUE]... [-i "vcan0 vcan1"] [--] COMMAND [ARGS...]
#   -t  time limit for the whole VM, boot included (default 600)
#   -e  an environment variable for the command (repeatable)
#   -i  the vcan interfaces to create (default vcan0)
#
# The VM boots Debian's own kernel (linux-image-amd64) under qemu with a small busybox initramfs that
# loads the CAN modules (can, can-raw, can-bcm, can-dev, vcan, vxcan, and slcan where the kernel has
# it), mounts this machine's root read-only over 9p with a RAM overlay on top, creates the interfaces
# and runs the command there as root, in the same folder, with this shell's exported environment. So
# the project's test programs, cansend and candump run unchanged; what they write outside the RAM
# overlay is lost at power-off, and nothing else reaches the VM: no network, no display, no stdin.
# The command's standard output and error come back together on standard output, as it writes them.
#
# Exit status: the command's own; 124 when the time limit is reached; 125 when the VM itself failed
# (a missing package, a kernel without vcan), after the end of the VM's console.
set -uo pipefail

fail() { echo "run-in-vm: $*" >&2; exit 125; }

limit=600 environment=() interfaces=vcan0
while getopts ':t:e:i:' option; do
  case $option in
    t) [[ $OPTARG =~ ^[0-9]+$ ]] || fail "-t takes whole seconds, not '$OPTARG'"; limit=$OPTARG ;;
    e) [[ $OPTARG =~ ^[A-Za-z_][A-Za-z0-9_]*= ]] || fail "-e takes VAR=VALUE, not '$OPTARG'"
       environment+=("$OPTARG") ;;
    i) interfaces=${OPTARG//,/ } ;;
    *) fail "usage: run-in-vm.sh [-t SECONDS] [-e VAR=VALUE]... [-i INTERFACES] [--] COMMAND [ARGS...]" ;;
  esac
done
shift $((OPTIND - 1))
(($#)) || fail "no command given"
for name in $interfaces; do
  [[ $name =~ ^[A-Za-z0-9_.-]{1,15}$ ]] || fail "'$name' is not an interface name"
done
for tool in qemu-system-x86_64 cpio xz timeout; do
  command -v "$tool" > /dev/null || fail "$tool is missing (make test-socketcan installs it)"
done
[[ -x /bin/busybox ]] || fail "/bin/busybox is missing (package busybox-static)"

# The kernel: the newest one installed whose modules have vcan.
kernel=
for image in $(ls -r --sort=version /boot/vmlinuz-* 2> /dev/null); do
  if compgen -G "/lib/modules/${image#/boot/vmlinuz-}/kernel/drivers/net/can/vcan.ko*" > /dev/null; then
    kernel=$image
    break
  fi
done
[[ -n $kernel ]] || fail "no kernel with vcan in /boot (package linux-image-amd64)"
release=${kernel#/boot/vmlinuz-}
modules=/lib/modules/$release

# qemu boots an uncompressed kernel directly, which saves the seconds that unpacking takes in an
# emulated CPU: the xz payload of the kernel image is unpacked once into a cache. Should that fail,
# the packed image boots too, only slower.
cache=${XDG_CACHE_HOME:-$HOME/.cache}/marvale-vm
boot=$kernel
if [[ ! -s $cache/vmlinux-$release || $kernel -nt $cache/vmlinux-$release ]] && mkdir -p "$cache" 2> /dev/null; then
  offset=$(LC_ALL=C grep -aboP '\xfd7zXZ\x00' "$kernel" | head -1 | cut -d: -f1)
  unpacked=$(mktemp "$cache/.vmlinux.XXXXXX")
  [[ -n $offset ]] && tail -c +$((offset + 1)) "$kernel" | xz -dcq > "$unpacked" 2> /dev/null
  # The payload is followed by other data, so xz's status says nothing; the ELF header does.
  if [[ $(head -c 4 "$unpacked" | od -An -tx1 | tr -d ' ') == 7f454c46 ]]; then
    mv -f "$unpacked" "$cache/vmlinux-$release"  # a rename: VMs starting at once see all or nothing
  else
    rm -f "$unpacked"
  fi
fi
[[ -s $cache/vmlinux-$release && ! $kernel -nt $cache/vmlinux-$release ]] && boot=$cache/vmlinux-$release

run=$(mktemp -d "${TMPDIR:-/tmp}/marvale-vm.XXXXXX") || fail "cannot make a temporary folder"
qemu_pid= tail_pid=
finish() {
  [[ -n $qemu_pid ]] && kill "$qemu_pid" 2> /dev/null
  [[ -n $tail_pid ]] && kill "$tail_pid" 2> /dev/null
  rm -rf "$run"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# --- the initramfs: busybox, the modules, the command and /init ---
initramfs=$run/initramfs
mkdir -p "$initramfs"/{bin,dev,proc,sys,lower,ram,root,modules,command}
cp /bin/busybox "$initramfs/bin/"

# Each module after the modules it needs, as modules.dep lists them; built-in ones need nothing.
declare -A added=()
module_order=()
add_module() {  # $1: a path in modules.dep
  [[ -n ${added[$1]:-} ]] && return
  added[$1]=1
  local needed
  for needed in $(awk -v m="$1:" '$1 == m { for (i = NF; i > 1; i--) print $i }' "$modules/modules.dep"); do
    add_module "$needed"
  done
  module_order+=("$1")
}
module_path() {  # $1: a module's name, as can_raw; prints its path in modules.dep
  awk -F: -v name="$1" '{ file = $1; sub(/.*\//, "", file); sub(/\.ko.*/, "", file); gsub(/-/, "_", file)
                          if (file == name) { print $1; exit } }' "$modules/modules.dep"
}
# The modules that reach this machine's root, then the CAN modules; slcan only where the kernel has it.
for name in virtio_pci 9pnet_virtio 9p overlay can can_raw can_bcm can_dev vcan vxcan slcan; do
  path=$(module_path "$name")
  if [[ -n $path ]]; then
    add_module "$path"
  elif [[ $name != slcan ]] && ! grep -q "/${name//_/[-_]}\.ko" "$modules/modules.builtin"; then
    fail "the kernel $release has no module $name"
  fi
done
for path in "${module_order[@]}"; do
  file=${path##*/}
  file=${file%%.ko*}.ko
  case $path in  # busybox's insmod takes plain modules only
    *.ko) cp "$modules/$path" "$initramfs/modules/$file" ;;
    *.ko.xz) xz -dc "$modules/$path" > "$initramfs/modules/$file" ;;
    *.ko.zst) zstd -qdc "$modules/$path" > "$initramfs/modules/$file" ;;
    *) fail "cannot unpack $path" ;;
  esac || fail "cannot copy $path"
  echo "$file" >> "$initramfs/modules/order"
done

# The command as it is to run: its words and its environment separated by NULs, so nothing is quoted.
printf '%s\0' "$@" > "$initramfs/command/argv"
{ env -0; ((${#environment[@]})) && printf '%s\0' "${environment[@]}"; } > "$initramfs/command/environment"
printf '%s' "$PWD" > "$initramfs/command/folder"
printf '%s' "$interfaces" > "$initramfs/command/interfaces"
# Run by bash in this machine's root, with an empty environment to begin with.
cat > "$initramfs/command/guest.sh" << 'GUEST'
cd /run/command
while IFS= read -r -d '' variable; do export "$variable" 2> /dev/null; done < environment
# Nothing of this machine's desktop is there; Qt draws off screen unless told otherwise.
unset DISPLAY WAYLAND_DISPLAY XAUTHORITY DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR SSH_AUTH_SOCK
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} HOME=/root
mapfile -d '' -t argv < argv
cd "$(cat folder)" 2> /dev/null || cd /
"${argv[@]}" > /dev/ttyS1 2>&1 < /dev/null
echo $? > /dev/ttyS2
GUEST

# The guest's first process. The serial ports: ttyS0 the console, ttyS1 the command's output, ttyS2
# its exit status. Whatever goes wrong, the VM powers off; without a status the host reports 125.
cat > "$initramfs/init" << 'INIT'
#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin
stop() { echo "run-in-vm: $*"; poweroff -f; }
mount -t proc proc /proc && mount -t sysfs sysfs /sys && mount -t devtmpfs dev /dev || stop "mounts"
for module in $(cat /modules/order); do insmod "/modules/$module" || stop "insmod $module"; done

# This machine's root, read-only, under a RAM layer that takes the writes and forgets them.
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144,ro,cache=loose host /lower || stop "9p"
mount -t tmpfs -o size=75% ram /ram && mkdir /ram/upper /ram/work || stop "tmpfs"
mount -t overlay -o lowerdir=/lower,upperdir=/ram/upper,workdir=/ram/work root /root || stop "overlay"
mount -t proc proc /root/proc && mount -t sysfs sysfs /root/sys && mount -t devtmpfs dev /root/dev &&
  mount -t tmpfs run /root/run && mkdir -p /root/dev/pts /root/dev/shm &&
  mount -t devpts -o newinstance devpts /root/dev/pts && mount -t tmpfs shm /root/dev/shm ||
  stop "the root's mounts"
cp -r /command /root/run/command

ip link set lo up
for name in $(cat /command/interfaces); do
  ip link add dev "$name" type vcan && ip link set "$name" up || stop "vcan $name"
done
for port in /dev/ttyS1 /dev/ttyS2; do stty -F $port raw -echo; done  # bytes as they are, no \r added

chroot /root /usr/bin/env -i /bin/bash /run/command/guest.sh
poweroff -f
INIT
chmod +x "$initramfs/init"
(cd "$initramfs" && find . | cpio -o -H newc --quiet > "$run/initramfs.cpio") || fail "cpio failed"

# --- the VM ---
chardev_path() { printf '%s' "${1//,/,,}"; }  # qemu's option syntax doubles commas
: > "$run/output"
# "pc" rather than "microvm": it has an HPET, and with tsc=reliable the guest keeps the host's clock
# even when the kernel cannot calibrate the TSC in an emulated CPU. No KVM: emulation runs anywhere.
timeout -k 10 "$limit" qemu-system-x86_64 \
  -M pc -accel tcg,thread=multi -cpu max -smp 2 -m 1G \
  -nodefaults -no-user-config -display none -no-reboot -nic none \
  -kernel "$boot" -initrd "$run/initramfs.cpio" \
  -append "console=ttyS0 panic=-1 quiet tsc=reliable mitigations=off" \
  -fsdev local,id=host,path=/,security_model=none,readonly=on,multidevs=remap \
  -device virtio-9p-pci,fsdev=host,mount_tag=host \
  -chardev "file,id=console,path=$(chardev_path "$run/console")" -serial chardev:console \
  -chardev "file,id=output,path=$(chardev_path "$run/output")" -serial chardev:output \
  -chardev "file,id=status,path=$(chardev_path "$run/status")" -serial chardev:status \
  < /dev/null > "$run/qemu.log" 2>&1 &
qemu_pid=$!
tail -n +1 -s 0.1 -f --pid="$qemu_pid" "$run/output" &  # the command's output, as it comes
tail_pid=$!
wait "$qemu_pid"
qemu_status=$?
qemu_pid=
wait "$tail_pid"
tail_pid=

status=$(tr -dc 0-9 < "$run/status" 2> /dev/null)
if [[ -n $status ]]; then
  exit "$status"
elif ((qemu_status == 124 || qemu_status == 137)); then
  echo "run-in-vm: the time limit of $limit s was reached; the VM was stopped" >&2
  exit 124
fi
echo "run-in-vm: the VM ended without the command's exit status (qemu: $qemu_status); its console:" >&2
tail -n 30 "$run/console" "$run/qemu.log" >&2
exit 125

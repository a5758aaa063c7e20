#!/bin/busybox sh
# The first program of the rig's initramfs. It mounts the disk /dev/vda and,
# as the kernel command line says (vn.mode, vn.fs, vn.tty, vn.term), runs
# vninstal there on a console, or reports what VNINSTAL.BAT holds. Lines
# for the rig start with "VN: " on the first serial line; the machine is
# rebooted at the end, which ends QEMU (-no-reboot).
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev

vn_mode=run vn_fs=ext4 vn_tty=tty1 vn_term=linux
for word in $(cat /proc/cmdline); do
  case "$word" in
    vn.mode=*) vn_mode=${word#*=} ;;
    vn.fs=*) vn_fs=${word#*=} ;;
    vn.tty=*) vn_tty=${word#*=} ;;
    vn.term=*) vn_term=${word#*=} ;;
  esac
done
log() { echo "VN: $*" >/dev/ttyS0; }
finish() {
  cd /
  umount /mnt 2>/dev/null
  sync
  log "DONE"
  reboot -f
}

for module in $(cat /modules); do
  insmod "/lib/modules/$module.ko" || log "insmod $module failed"
done
tries=0
while [ ! -b /dev/vda ] && [ $tries -lt 100 ]; do
  sleep 0.1
  tries=$((tries + 1))
done
mkdir -p /mnt
if ! mount -t "$vn_fs" /dev/vda /mnt; then
  log "MOUNT-FAILED"
  finish
fi
cd /mnt

if [ "$vn_mode" = check ]; then
  if [ -f VNINSTAL.BAT ]; then
    log "FILE size=$(wc -c <VNINSTAL.BAT) hex=$(od -An -v -tx1 VNINSTAL.BAT | tr -d ' \n')"
  elif [ -e VNINSTAL.BAT ]; then
    log "FILE not-a-file"
  else
    log "FILE absent"
  fi
  log "NAMES $(ls -a | tr '\n' ' ')"
  finish
fi

tty=/dev/$vn_tty
# A console as a login would leave it; BRKINT makes a break SIGINT.
stty -F "$tty" sane brkint
[ "$vn_tty" = ttyS0 ] && stty -F "$tty" 9600
log "READY"
TERM=$vn_term setsid -c /vninstal <"$tty" >"$tty" 2>&1
log "EXIT $?"
# The rig reads the last screen, then sends a line to end the machine.
stty -F /dev/ttyS0 sane
read -t 60 _ </dev/ttyS0
finish

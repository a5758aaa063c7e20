#!/bin/busybox sh
# The first program of the rig's initramfs. It mounts the disk /dev/vda and,
# as the kernel command line says (vn.mode, vn.fs, vn.tty, vn.term, vn.dump),
# runs vninstal there on a console (dialog with vn.mode=dialog), or reports
# what VNINSTAL.BAT holds. Lines
# for the rig start with "VN: " on the first serial line; the machine is
# rebooted at the end, which ends QEMU (-no-reboot).
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev

vn_mode=run vn_fs=ext4 vn_tty=tty1 vn_term=linux vn_dump=
for word in $(cat /proc/cmdline); do
  case "$word" in
    vn.mode=*) vn_mode=${word#*=} ;;
    vn.fs=*) vn_fs=${word#*=} ;;
    vn.tty=*) vn_tty=${word#*=} ;;
    vn.term=*) vn_term=${word#*=} ;;
    vn.dump=*) vn_dump=${word#*=} ;;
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
# A console as a login would leave it; BRKINT makes a break SIGINT. It is
# held open meanwhile, as a getty holds it: a virtual console takes its
# default modes again (-brkint) once the last opener has closed it.
exec 3<>"$tty"
stty -F "$tty" sane brkint
[ "$vn_tty" = ttyS0 ] && stty -F "$tty" 9600
if [ "$vn_tty" = tty1 ]; then
  # The kernel's built-in keymap has Break (a break condition on the tty)
  # only on keycode 101, which no PS/2 key gives; Ctrl+Pause (keycode 119)
  # is Pause there. Here it is made Break: entry 119 of the Ctrl table
  # (table 4) of the binary keymap, whose tables follow a flag byte each.
  mkdir -p /tmp
  dumpkmap >/tmp/keymap
  before=$(dd if=/tmp/keymap bs=1 skip=7 count=4 2>/dev/null | od -An -tu1 | awk '{print $1 + $2 + $3 + $4}')
  printf '\005\002' | dd of=/tmp/keymap bs=1 seek=$((7 + 256 + 256 * before + 2 * 119)) conv=notrunc 2>/dev/null
  loadkmap </tmp/keymap || log "loadkmap failed"
fi
if [ -n "$vn_dump" ]; then
  # The screen on request: a line on the second serial line asks for
  # /dev/$vn_dump (rows, columns, cursor column and row, then character
  # and attribute of each cell) in hexadecimal on one line.
  stty -F /dev/ttyS1 raw -echo 115200
  (while read -r _; do
    echo "VCSA $(od -An -v -tx1 "/dev/$vn_dump" | tr -d ' \n')"
  done) </dev/ttyS1 >/dev/ttyS1 &
fi
for console in /sys/class/vtconsole/vtcon*; do
  [ "$(cat "$console/bind")" = 1 ] && log "CONSOLE $(cat "$console/name")"
done
log "READY"
if [ "$vn_mode" = dialog ]; then
  # The other program on the same line, for the figures beside it.
  TERM=$vn_term setsid -c /usr/bin/dialog --yesno "Do you want to proceed?" 0 0 <"$tty" >"$tty" 2>&1 3>&-
else
  TERM=$vn_term setsid -c /vninstal <"$tty" >"$tty" 2>&1 3>&-
fi
status=$?
exec 3>&-
log "EXIT $status"
# The rig reads the last screen, then sends a line to end the machine.
stty -F /dev/ttyS0 sane
read -t 60 _ </dev/ttyS0
finish

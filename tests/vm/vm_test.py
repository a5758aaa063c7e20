#!/usr/bin/env python3
"""Boots the self-contained vninstal as the first program of an initramfs on
a virtual PC (qemu-system-x86_64) and checks it where a first stage runs.

Usage: tests/vm/vm_test.py [--binary PATH] [--model PATH] [--only vga,fbcon,serial,cuts,cache]
                           [--cuts N] [--cache-variants N] [--jobs N]
                           [--accel auto|kvm|tcg] [--seed N] [--no-peers]
       make vm-test [VM_TEST_ARGS="..."]   (sets up, builds both programs, runs it)

Needs qemu-system-x86, busybox-static, e2fsprogs, dosfstools, mtools, cpio,
dialog (scripts/setup vm), the release build's vninstal and the debug build's
tests/vm_model (the harness's model of the screens), and Debian's kernel,
which it fetches once with `apt-get download` (not installed) into
build/vm/kernel/. Each run works in a directory of its own,
build/vm/run-<time>-<pid>/, with one directory for each machine booted
(serial log, QEMU's messages, each screen read); screenshots go to
build/vm/screenshots/. KVM is tried once with a short timeout (a nested KVM
may hang the kernel early), else TCG.

The initramfs: busybox, the binary, the terminfo entries linux, vt100 and
vt220, the modules for a virtio disk, ext4 and vfat, dialog with the shared
libraries and loader ldd names (when the host has it), and tests/vm/init.sh
as /init, which mounts the disk and runs vninstal there on the console the
kernel command line names (and says which consoles are bound).

Checks:
  vga     the VGA text console (vgacon 80x25, TERM=linux), four runs at
          once: the dialog; an update with a wrong drive letter, Backspace,
          Esc, a No at the confirmation and a second pass; Ctrl-C in a field.
          Keys go to the emulated PS/2 keyboard (QMP send-key) one at a time;
          after each, the screen read from the text memory at 0xB8000
          (characters and attribute bytes, from the CRT controller's start
          address) and the cursor from the CRT controller are compared cell by
          cell with the model's screen after the same key (vninstal in a pty
          of the end-to-end harness); a blank cell's foreground is not
          compared. Then the exit status and VNINSTAL.BAT (read with debugfs).
          A fourth run types Ctrl-Break (Ctrl+Pause) in a field: a break
          condition on the tty, SIGINT under BRKINT, compared with the model's
          Ctrl-C (exit 255, the file empty). The kernel's built-in keymap has
          Break only on keycode 101, which no PS/2 key gives, so init.sh puts
          it on Ctrl+Pause; and it holds the console open, since a virtual
          console takes its default modes (-brkint) again at its last close.
  fbcon   the framebuffer console: the same dialog with VESA mode 0x100
          (vga=0x300: 640x400, vesafb, fbcon in 80x25); the guest sends
          /dev/vcsa1 (characters, attribute bytes, cursor) on a second serial
          line when the rig asks, compared with the model as above; the
          bound console must be the frame buffer device. A screendump of the
          framebuffer at the summary goes to the screenshots.
  serial  a serial console (ttyS0, TERM=vt100 and vt220): the dialog driven
          by the prompts read from the line; counts the bytes before the first
          question, and those until the line is quiet for 2 s (the program
          waits for a key), and the time they take at 9600 baud; VNINSTAL.BAT
          on vfat read with mtools. Beside it, `dialog --yesno "Do you want to
          proceed?" 0 0` on the same line and terminal: its bytes until the
          line is quiet and their time (Enter then answers Yes, exit 0).
  cuts    power cuts: QEMU stopped and killed (SIGKILL) at moments after the
          last key, half at even steps, half at random (--seed), on ext4 and
          on vfat; the screen at the cut read while it is stopped; each image
          judged by booting the same kernel on it again. Before "Type VNINSTAL
          to continue" is on the screen the file must be absent, empty or the
          whole line; once it is, the whole line; never anything else. What
          the host's tools read of the image is counted beside it.
  cache   power cuts through a disk with a volatile write cache (an NBD
          server of the rig's own, volatile_disk.py): writes reach the image
          only when the guest flushes. A first run counts the write and flush
          requests from the last key to the program's end (and the first three
          of the shutdown after it, when the file must be whole); then one run cuts
          at each in turn, the cache lost, and at each flush that holds two
          or more writes, also all of them written but one (each of the first
          --cache-variants in turn), the worst order a disk may choose. Once
          cut, every request fails. Judged as the cuts above, from the screen
          the program leaves.

Every wait has a timeout, and every QEMU is ended by its own process id.
Exit status 0 when every check passed, 1 when one failed, 2 when the
machine cannot run the rig (the reason in one line).
"""

import argparse
import ctypes
import json
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from volatile_disk import VolatileDisk  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
VM_DIR = os.path.join(ROOT, "build", "vm")
KERNEL_DIR = os.path.join(VM_DIR, "kernel")
HERE = os.path.dirname(os.path.abspath(__file__))

# Modules the initramfs loads, in order: the virtio disk, ext4, vfat.
MODULES = [
    "drivers/virtio/virtio_ring", "drivers/virtio/virtio",
    "drivers/virtio/virtio_pci_legacy_dev", "drivers/virtio/virtio_pci_modern_dev",
    "drivers/virtio/virtio_pci", "drivers/block/virtio_blk",
    "lib/crc16", "crypto/crc32c_generic", "fs/mbcache", "fs/jbd2/jbd2", "fs/ext4/ext4",
    "fs/fat/fat", "fs/fat/vfat", "fs/nls/nls_cp437", "fs/nls/nls_ascii",
]
TERMINFO = ["l/linux", "v/vt100", "v/vt220"]

BOOT_TIMEOUT = 60.0  # to the first question under TCG on a busy machine
STEP_TIMEOUT = 15.0  # for the screen after a key
EXIT_TIMEOUT = 30.0
CUT_SPAN = 0.08  # power cuts fall in this many seconds after the last key (the end shows 40-75 ms after it under TCG)

ROWS, COLS = 25, 80
SUBDIR = "vmtest"
EXPECTED_LINE = b"install A: C: " + SUBDIR.encode() + b" Y\r\n"

TEXT_PROCEED = "Do you want to proceed (Y/n)?"
TEXT_FIRST = "Is this a first time installation of Varnicle (Y/n)?"
TEXT_SOURCE = "Enter source diskette location (A/B)->"
TEXT_TARGET = "Enter target hard disk drive letter (C-Z)->"
TEXT_SUBDIR = "Enter target subdirectory name to be created (VN is default)->"
TEXT_SATISFIED = "Satisfied with answers (Y/n)?"
TEXT_CLOSING = "Type VNINSTAL to continue Varnicle installation."


class Unrunnable(Exception):
    """The machine cannot run the rig."""


class Failure(Exception):
    """A check failed."""


def log(message):
    print(message, flush=True)


# ---------------------------------------------------------------- set-up

def find_kernel():
    """Debian's kernel and its modules, fetched (not installed) once."""
    boot = os.path.join(KERNEL_DIR, "x", "boot")
    if not os.path.isdir(boot):
        os.makedirs(KERNEL_DIR, exist_ok=True)
        for name in [f for f in os.listdir(KERNEL_DIR) if f.endswith(".deb")]:
            os.remove(os.path.join(KERNEL_DIR, name))
        depends = subprocess.run(["apt-cache", "depends", "linux-image-amd64"],
                                 capture_output=True, text=True, timeout=60).stdout
        image = [l.split(":", 1)[1].strip() for l in depends.splitlines()
                 if l.strip().startswith("Depends:") and "linux-image-" in l]
        if not image:
            raise Unrunnable("apt-cache knows no linux-image-amd64 (run apt-get update)")
        result = subprocess.run(["apt-get", "download", image[0]], cwd=KERNEL_DIR,
                                capture_output=True, text=True, timeout=600)
        debs = [f for f in os.listdir(KERNEL_DIR) if f.endswith(".deb")]
        if result.returncode != 0 or not debs:
            raise Unrunnable("apt-get download %s failed: %s" % (image[0], result.stderr.strip()[-200:]))
        subprocess.run(["dpkg-deb", "-x", os.path.join(KERNEL_DIR, debs[0]),
                        os.path.join(KERNEL_DIR, "x")], check=True, timeout=300)
    vmlinuz = [f for f in os.listdir(boot) if f.startswith("vmlinuz-")]
    if not vmlinuz:
        raise Unrunnable("no vmlinuz in " + boot)
    version = vmlinuz[0][len("vmlinuz-"):]
    modules = os.path.join(KERNEL_DIR, "x", "lib", "modules", version, "kernel")
    return os.path.join(boot, vmlinuz[0]), modules


def check_tools(binary):
    for tool in ["qemu-system-x86_64", "cpio", "mkfs.ext4", "mkfs.vfat", "mcopy", "debugfs"]:
        if shutil.which(tool) is None and not os.path.exists("/usr/sbin/" + tool) \
                and not os.path.exists("/sbin/" + tool):
            raise Unrunnable("%s is missing (run scripts/setup vm as root)" % tool)
    if not os.path.exists("/bin/busybox"):
        raise Unrunnable("/bin/busybox is missing (busybox-static; run scripts/setup vm)")
    if not os.access(binary, os.X_OK):
        raise Unrunnable("no program at %s (make static)" % binary)
    with open(binary, "rb") as f:
        header = f.read(4096)
    if header[:4] != b"\x7fELF" or b"/lib64/ld-linux" in header:
        raise Unrunnable("%s is not the self-contained (static) binary" % binary)


def make_initramfs(work, binary, modules):
    tree = os.path.join(work, "initramfs")
    for d in ["bin", "dev", "proc", "sys", "mnt", "lib/modules"]:
        os.makedirs(os.path.join(tree, d), exist_ok=True)
    shutil.copy("/bin/busybox", os.path.join(tree, "bin", "busybox"))
    shutil.copy(os.path.join(HERE, "init.sh"), os.path.join(tree, "init"))
    os.chmod(os.path.join(tree, "init"), 0o755)
    shutil.copy(binary, os.path.join(tree, "vninstal"))
    names = []
    for module in MODULES:
        name = os.path.basename(module)
        shutil.copy(os.path.join(modules, module + ".ko"), os.path.join(tree, "lib", "modules", name + ".ko"))
        names.append(name)
    with open(os.path.join(tree, "modules"), "w") as f:
        f.write("\n".join(names) + "\n")
    for entry in TERMINFO:
        os.makedirs(os.path.join(tree, "lib", "terminfo", os.path.dirname(entry)), exist_ok=True)
        shutil.copy(os.path.join("/lib/terminfo", entry), os.path.join(tree, "lib", "terminfo", entry))
    copy_dialog(tree)
    image = os.path.join(work, "initramfs.cpio")
    files = subprocess.run("find . | LC_ALL=C sort", shell=True, cwd=tree, capture_output=True,
                           check=True, timeout=60).stdout
    with open(image, "wb") as out:
        subprocess.run(["cpio", "-o", "-H", "newc", "--quiet", "-R", "0:0"], cwd=tree, input=files,
                       stdout=out, check=True, timeout=60)
    return image


DIALOG_PROGRAM = "/usr/bin/dialog"


def copy_dialog(tree):
    """dialog, when the host has it, with the shared libraries and the loader
    ldd names, at the paths they have on the host."""
    if not os.path.exists(DIALOG_PROGRAM):
        return
    listing = subprocess.run(["ldd", DIALOG_PROGRAM], capture_output=True, text=True, timeout=60).stdout
    files = [DIALOG_PROGRAM] + re.findall(r"(/\S+) \(0x", listing)
    for path in files:
        target = os.path.join(tree, path.lstrip("/"))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy(os.path.realpath(path), target)


def make_disk(path, fs):
    with open(path, "wb") as f:
        f.truncate(64 * 1024 * 1024)
    if fs == "ext4":
        cmd = ["mkfs.ext4", "-q", "-F", path]
    else:
        cmd = ["mkfs.vfat", path]
    subprocess.run(cmd, check=True, capture_output=True, timeout=60,
                   env=dict(os.environ, PATH=os.environ.get("PATH", "") + ":/usr/sbin:/sbin"))


def read_file_on_host(path, fs):
    """VNINSTAL.BAT as the host's tools read the image; None when absent."""
    if fs == "ext4":
        listing = subprocess.run(["debugfs", "-R", "ls -l /", path], capture_output=True, text=True,
                                 timeout=60).stdout
        if "VNINSTAL.BAT" not in listing:
            return None
        return subprocess.run(["debugfs", "-R", "cat /VNINSTAL.BAT", path], capture_output=True,
                              timeout=60).stdout
    result = subprocess.run(["mcopy", "-n", "-i", path, "::VNINSTAL.BAT", "-"], capture_output=True,
                            timeout=60, env=dict(os.environ, MTOOLS_SKIP_CHECK="1"))
    return result.stdout if result.returncode == 0 else None


# ---------------------------------------------------------------- the machine

def die_with_parent():
    """In QEMU's child before exec: SIGKILL when the rig's thread that
    started it ends, so that a killed rig leaves no machine running."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


class Machine:
    """One QEMU: a QMP monitor and the first serial line on sockets that this
    process listens on, the serial output gathered as it comes."""

    def __init__(self, work, kernel, initramfs, disk, accel, append, dump=False):
        self.work = work
        os.makedirs(work, exist_ok=True)
        self.serial_data = bytearray()
        self.serial_lock = threading.Condition()
        self.qmp = None
        self.qmp_buffer = b""
        self.process = None
        qmp_path = os.path.join(work, "qmp.sock")
        serial_path = os.path.join(work, "serial.sock")
        dump_path = os.path.join(work, "dump.sock")
        listeners = []
        for path in (qmp_path, serial_path) + ((dump_path,) if dump else ()):
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            s.bind(path)
            s.listen(1)
            s.settimeout(20)
            listeners.append(s)
        args = ["qemu-system-x86_64", "-machine", "pc", "-accel", accel, "-m", "256",
                "-nodefaults", "-no-user-config", "-vga", "std", "-display", "none", "-no-reboot",
                "-kernel", kernel, "-initrd", initramfs, "-append", append,
                "-drive", "file=%s,format=raw,if=virtio,cache=writeback" % disk,
                "-chardev", "socket,id=qmp,path=" + qmp_path, "-mon", "chardev=qmp,mode=control",
                "-chardev", "socket,id=ser,path=" + serial_path, "-serial", "chardev:ser"]
        if dump:
            # A second serial line on which the guest sends its screen on request.
            args += ["-chardev", "socket,id=dump,path=" + dump_path, "-serial", "chardev:dump"]
        self.started = time.monotonic()
        self.stderr = open(os.path.join(work, "qemu.stderr"), "wb")
        self.process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=self.stderr,
                                        stderr=self.stderr, preexec_fn=die_with_parent)
        try:
            self.qmp, _ = listeners[0].accept()
            self.serial, _ = listeners[1].accept()
            self.dump = listeners[2].accept()[0] if dump else None
        except socket.timeout:
            self.kill()
            raise Failure("QEMU did not connect its sockets (see %s/qemu.stderr)" % work)
        finally:
            for s in listeners:
                s.close()
        self.qmp.settimeout(20)
        self.serial_log = open(os.path.join(work, "serial.log"), "wb")
        self.reader = threading.Thread(target=self._read_serial, daemon=True)
        self.reader.start()
        self._qmp_read()  # the greeting
        self.command("qmp_capabilities")

    def _read_serial(self):
        while True:
            try:
                data = self.serial.recv(65536)
            except OSError:
                data = b""
            with self.serial_lock:
                if not data:
                    self.serial_closed = True
                    self.serial_lock.notify_all()
                    return
                self.serial_data += data
                self.serial_log.write(data)
                self.serial_log.flush()
                self.serial_lock.notify_all()

    serial_closed = False
    dump_ready = False

    def wait_serial(self, needle, timeout, start=0):
        """Index just past `needle` in the serial output from `start`."""
        deadline = time.monotonic() + timeout
        with self.serial_lock:
            while True:
                at = self.serial_data.find(needle, start)
                if at >= 0:
                    return at + len(needle)
                left = deadline - time.monotonic()
                if left <= 0 or self.serial_closed:
                    raise Failure("no %r on the serial line in %.0f s (log: %s/serial.log)"
                                  % (needle, timeout, self.work))
                self.serial_lock.wait(min(left, 0.5))

    def serial_bytes(self):
        with self.serial_lock:
            return bytes(self.serial_data)

    def send_serial(self, data):
        self.serial.sendall(data)

    def _qmp_read(self):
        while b"\n" not in self.qmp_buffer:
            chunk = self.qmp.recv(65536)
            if not chunk:
                raise Failure("QMP closed")
            self.qmp_buffer += chunk
        line, self.qmp_buffer = self.qmp_buffer.split(b"\n", 1)
        return json.loads(line)

    def command(self, name, **arguments):
        message = {"execute": name}
        if arguments:
            message["arguments"] = arguments
        self.qmp.sendall(json.dumps(message).encode() + b"\n")
        while True:
            reply = self._qmp_read()
            if "return" in reply:
                return reply["return"]
            if "error" in reply:
                raise Failure("QMP %s: %s" % (name, reply["error"]))

    def hmp(self, line):
        return self.command("human-monitor-command", **{"command-line": line})

    def key(self, *qcodes):
        keys = [{"type": "qcode", "data": q} for q in qcodes]
        self.command("send-key", keys=keys)

    def crtc(self, index):
        self.hmp("o /b 0x3d4 %d" % index)
        return self.port(0x3D5)

    def port(self, port):
        return int(self.hmp("i /b 0x%x" % port).strip().split("=")[-1], 16)

    def console_screen(self):
        """The screen from /dev/vcsa1, which the guest sends on the second
        serial line when asked: rows, columns, the cursor's column and row,
        then each cell's character and attribute byte, as the text memory
        holds them."""
        if not self.dump_ready:
            self.wait_serial(b"VN: READY", BOOT_TIMEOUT)
            self.dump_ready = True
        # A request sent before the guest reads the line is lost: asked again
        # when no answer comes.
        deadline = time.monotonic() + STEP_TIMEOUT
        data = b""
        while True:
            if not data:
                self.dump.sendall(b"\n")
            at = data.find(b"VCSA ")
            if at >= 0 and data.find(b"\n", at) >= 0:
                break
            if time.monotonic() > deadline:
                raise Failure("no screen on the second serial line in %.0f s" % STEP_TIMEOUT)
            self.dump.settimeout(2)
            try:
                chunk = self.dump.recv(65536)
            except socket.timeout:
                continue
            if not chunk:
                raise Failure("the second serial line closed")
            data += chunk
        raw = bytes.fromhex(data[at + 5:data.find(b"\n", at)].decode().strip())
        rows, cols, x, y = raw[0], raw[1], raw[2], raw[3]
        if (rows, cols) != (ROWS, COLS):
            raise Failure("the console is %dx%d, not %dx%d" % (cols, rows, COLS, ROWS))
        return Screen(raw[4:4 + ROWS * COLS * 2].ljust(ROWS * COLS * 2, b"\0"), (y, x))

    def screen(self, running=True):
        """The visible text cells (character, attribute) and the cursor. The
        machine is stopped meanwhile and the CRT controller's index put
        back, so that the guest's own writes to it go where it meant."""
        if self.dump:
            return self.console_screen()
        if running:
            self.command("stop")
        try:
            index = self.port(0x3D4)
            start = (self.crtc(0x0C) << 8) | self.crtc(0x0D)
            cursor = (self.crtc(0x0E) << 8) | self.crtc(0x0F)
            self.hmp("o /b 0x3d4 0x%x" % index)
            dump = os.path.join(self.work, "vram.bin")
            self.command("pmemsave", val=0xB8000, size=0x8000, filename=dump)
        finally:
            if running:
                self.command("cont")
        with open(dump, "rb") as f:
            memory = f.read()
        base = start * 2
        cells = memory[base:base + ROWS * COLS * 2].ljust(ROWS * COLS * 2, b"\0")
        offset = cursor - start
        return Screen(cells, divmod(offset, COLS) if 0 <= offset < ROWS * COLS else None)

    def text_memory_holds(self, text):
        """Whether the characters of the whole text memory hold `text`, read
        without stopping the machine or touching its CRT controller."""
        dump = os.path.join(self.work, "vram-all.bin")
        self.command("pmemsave", val=0xB8000, size=0x8000, filename=dump)
        with open(dump, "rb") as f:
            return text.encode("cp437") in f.read()[0::2]

    def wait_exit(self, timeout):
        try:
            self.process.wait(timeout)
            return True
        except subprocess.TimeoutExpired:
            return False

    def kill(self):
        if self.process and self.process.poll() is None:
            os.kill(self.process.pid, signal.SIGKILL)
            self.process.wait(10)

    def close(self):
        self.kill()
        for s in (self.qmp, getattr(self, "serial", None), getattr(self, "dump", None)):
            if s:
                s.close()
        if hasattr(self, "reader"):
            self.reader.join(5)
        if hasattr(self, "serial_log"):
            self.serial_log.close()
        self.stderr.close()


class Screen:
    def __init__(self, cells, cursor):
        self.cells = cells
        self.cursor = cursor

    def char(self, row, col):
        return bytes([self.cells[(row * COLS + col) * 2]]).decode("cp437")

    def attr(self, row, col):
        return self.cells[(row * COLS + col) * 2 + 1]

    def row_text(self, row):
        return "".join(self.char(row, c) for c in range(COLS))

    def text(self):
        return "\n".join(self.row_text(r).rstrip() for r in range(ROWS))

    def find(self, needle):
        for row in range(ROWS):
            col = self.row_text(row).find(needle)
            if col >= 0:
                return row, col
        return None

    def dump(self):
        lines = []
        for row in range(ROWS):
            lines.append(self.row_text(row))
            lines.append("".join("%02x" % self.attr(row, c) for c in range(COLS)))
        lines.append("cursor %s" % (self.cursor,))
        return "\n".join(lines) + "\n"


def wait_screen(machine, condition, what, timeout=STEP_TIMEOUT, poll=0.1):
    deadline = time.monotonic() + timeout
    while True:
        screen = machine.screen()
        if condition(screen):
            return screen
        if time.monotonic() > deadline:
            with open(os.path.join(machine.work, "last-screen.txt"), "w") as f:
                f.write(screen.dump())
            raise Failure("the screen never showed %s in %.0f s; it shows:\n%s" % (what, timeout, screen.text()))
        time.sleep(poll)


def shows(text):
    """The screen shows `text` on one of its rows."""
    return lambda screen: screen.find(text) is not None


def kernel_append(mode, fs, tty, term):
    return ("console=ttyS0,115200 quiet loglevel=3 panic=-1 rdinit=/init vn.mode=%s vn.fs=%s vn.tty=%s vn.term=%s"
            % (mode, fs, tty, term))


# The dialog as typed on the PC's keyboard: QMP key names for each step, and
# the text the screen shows once the program has taken them (the power cuts
# wait for it).
DIALOG = [
    ([["y"]], TEXT_FIRST),
    ([["y"]], TEXT_SOURCE),
    ([["shift", "a"], ["ret"]], TEXT_TARGET),
    ([["shift", "c"], ["ret"]], TEXT_SUBDIR),
    ([[c] for c in SUBDIR] + [["ret"]], TEXT_SATISFIED),
    ([["y"]], TEXT_CLOSING),
]


def keys(text):
    """QMP key names for each key typed: letters (capitals with shift), Enter
    as \r, Backspace as \b, Esc as \x1b, Ctrl-C as \x03."""
    named = {"\r": ["ret"], "\b": ["backspace"], "\x1b": ["esc"], "\x03": ["ctrl", "c"], " ": ["spc"]}
    return [named[c] if c in named else ["shift", c.lower()] if c.isupper() else [c] for c in text]


# What the Linux console sends for each key, for the model's run.
CONSOLE_BYTES = {"ret": "\r", "backspace": "\x7f", "esc": "\x1b", "spc": " "}


def console_bytes(combinations):
    out = ""
    for combination in combinations:
        if combination in (["ctrl", "c"], ["ctrl", "pause"]):
            out += "\x03"  # the model's pty has no break key: Ctrl-C is its break
        elif combination[0] == "shift":
            out += combination[1].upper()
        else:
            out += CONSOLE_BYTES.get(combination[0], combination[0])
    return out


# Runs on the VGA console: the keys of each step, the exit status and what
# VNINSTAL.BAT then holds.
VGA_RUNS = {
    "dialog": ([k for k, _ in DIALOG], 0, EXPECTED_LINE),
    # An update, a wrong drive letter, the editing keys, a No at the
    # confirmation and a second pass.
    "second-pass": ([keys("y"), keys("n"), keys("x\r"), keys("\bB\r"), keys("d\r"),
                     keys("abc\b\x1bnew1\r"), keys("n"), keys("y"), keys("A\r"), keys("C\r"),
                     keys("\r"), keys("y")], 0, b"install A: C: VN Y\r\n"),
    # Ctrl-C in a field ends the program at once; the file stays empty.
    "ctrl-c": ([keys("y"), keys("y"), keys("a"), keys("\x03")], 255, b""),
    # Ctrl-Break (Ctrl+Pause) in a field: a break condition on the tty,
    # SIGINT under BRKINT, ends it as Ctrl-C does.
    "ctrl-break": ([keys("y"), keys("y"), keys("a"), [["ctrl", "pause"]]], 255, b""),
}


def model_screens(ctx, name, term, steps):
    """The harness's terminal model of the same keys in a pty: one screen
    before the first key and one after each step."""
    directory = os.path.join(ctx.work, "model-" + name)
    os.makedirs(directory)
    result = subprocess.run([ctx.model, os.path.abspath(ctx.options.binary), directory, term] + steps,
                            capture_output=True, timeout=120)
    lines = [json.loads(line) for line in result.stdout.splitlines()]
    if not lines or "exit" not in lines[-1] or len(lines) != len(steps) + 2:
        raise Failure("the model run failed: " + result.stderr.decode(errors="replace").strip())
    path = os.path.join(directory, "VNINSTAL.BAT")
    written = open(path, "rb").read() if os.path.exists(path) else None
    return lines[:-1], lines[-1]["exit"], written


# The terminal's colour numbers (red 1, blue 4) as the PC's attribute bits
# (blue 1, red 4).
ANSI_TO_VGA = [0, 4, 2, 6, 1, 5, 3, 7]


def model_cells(model):
    """The model's screen as the Linux console draws it in the text memory:
    (character, attribute byte) for each cell, and the cursor."""
    cells = []
    for row in model["rows"]:
        for text, fg, bg, style in row["cells"]:
            fg = fg if 0 <= fg <= 15 else 7
            bg = bg if 0 <= bg <= 15 else 0
            if "b" in style and fg < 8:
                fg += 8  # bold is the light colour on the console
            if "r" in style:
                fg, bg = bg, fg
            fg, bg = ANSI_TO_VGA[fg & 7] | (fg & 8), ANSI_TO_VGA[bg & 7] | (bg & 8)
            cells.append((text if text not in ("", "\0") else " ", ((bg & 7) << 4) | (0x80 if bg > 7 else 0) | fg))
    return cells, tuple(model["cursor"])


def screen_differences(screen, model):
    """What differs, in lines: cells of one kind of difference together (the
    rows where the text memory has one attribute and the model another),
    each cell whose character differs, and the cursor."""
    expected, cursor = model_cells(model)
    attributes = {}
    out = []
    for index, (char, attr) in enumerate(expected):
        row, col = divmod(index, COLS)
        got_char, got_attr = screen.char(row, col), screen.attr(row, col)
        if got_char == "\0":
            got_char = " "
        if got_char != char:
            out.append("row %d col %d: %r, the model %r" % (row, col, got_char, char))
        elif char == " " and (got_attr & 0xF0) == (attr & 0xF0):
            # A blank shows no foreground: the console erases with the
            # colour's normal intensity, the model keeps the pen's.
            continue
        elif got_attr != attr:
            attributes.setdefault((got_attr, attr), []).append(row)
    for (got, want), rows in attributes.items():
        out.append("%d cells in rows %s: attribute 0x%02x where the model has 0x%02x"
                   % (len(rows), ",".join(str(r) for r in sorted(set(rows))), got, want))
    if screen.cursor != cursor:
        out.append("cursor at %s, the model's at %s" % (screen.cursor, cursor))
    return out


def summarise(differences, limit=6):
    text = "; ".join(differences[:limit])
    return text + ("; ... (%d in all)" % len(differences) if len(differences) > limit else "")


def text_and_cursor_match(screen, model):
    expected, cursor = model_cells(model)
    return screen.cursor == cursor and all(
        (screen.char(*divmod(i, COLS)).replace("\0", " ")) == char for i, (char, _) in enumerate(expected))


def compare_step(machine, model, name, problems):
    """Waits for the model's text and cursor; then every cell and the cursor
    are compared, and what differs is kept. The second value is false when
    the text never came."""
    try:
        screen = wait_screen(machine, lambda shown: text_and_cursor_match(shown, model), "the model's screen",
                             poll=0.02)
    except Failure:
        screen = machine.screen()
    with open(os.path.join(machine.work, name + ".txt"), "w") as f:
        f.write(screen.dump())
    differences = screen_differences(screen, model)
    if differences:
        problems.append((name, summarise(differences)))
    return screen, not any(d.startswith("row ") for d in differences)


def exit_status(machine, start=0):
    at = machine.wait_serial(b"VN: EXIT ", EXIT_TIMEOUT, start)
    machine.wait_serial(b"\n", EXIT_TIMEOUT, at)
    return machine.serial_bytes()[at:].split(b"\n")[0].strip().decode(errors="replace")


def vga_run(ctx, name, fbcon=False):
    """One run on the VGA text console (or the framebuffer console), each
    step's screen compared cell by cell with the model's."""
    steps, status, line = VGA_RUNS[name]
    console = "fbcon" if fbcon else "vga"
    name = ("fbcon-" if fbcon else "") + name
    work = os.path.join(ctx.work, "vga-" + name)
    os.makedirs(work)
    # One key a step: the screen is compared after each, and the next key
    # goes once the screen shows what the model shows (as a typist waits).
    marks = [sum(len(s) for s in steps[:i]) for i in range(len(steps) + 1)]
    steps = [[combination] for step in steps for combination in step]
    models, model_status, model_line = model_screens(ctx, name, "linux", [console_bytes(s) for s in steps])
    append = kernel_append("run", "ext4", "tty1", "linux")
    if fbcon:
        # VESA mode 0x100 (640x400, 256 colours) set at boot: vesafb and the
        # framebuffer console on it, 80x25 in the 8x16 font.
        append += " vga=0x300 vn.dump=vcsa1"
    problems = []
    if (model_status, model_line) != (status, line):
        problems.append("the model's run ended %s with %r, not %s with %r" % (model_status, model_line, status, line))
    disk = os.path.join(work, "disk.img")
    make_disk(disk, "ext4")
    machine = Machine(work, ctx.kernel, ctx.initramfs, disk, ctx.accel, append, dump=fbcon)
    shots = {marks[0]: 1, marks[5]: 2, marks[6]: 3} if name == "dialog" and not fbcon else {}
    try:
        wait_screen(machine, shows(TEXT_PROCEED), "the first question", BOOT_TIMEOUT)
        bound = machine.serial_bytes()[:machine.wait_serial(b"VN: READY", EXIT_TIMEOUT)]
        wanted = b"frame buffer device" if fbcon else b"VGA+"
        if b"VN: CONSOLE " not in bound or wanted not in bound.split(b"VN: CONSOLE ", 1)[1]:
            raise Failure("the console is not %s: %r" % (wanted.decode(), bound[bound.find(b"VN: CONSOLE"):]))
        ctx.figures["%s %s: boot to the first question (s)" % (console, name)] = round(time.monotonic() - machine.started, 1)
        for number in range(len(steps) + 1):
            if number > 0:
                for combination in steps[number - 1]:
                    machine.key(*combination)
            sent = time.monotonic()
            screen, text_matches = compare_step(machine, models[number], "step-%02d" % number, problems)
            if number == len(steps) and name == "dialog":
                ctx.figures["vga: the last key to the closing line (s, within)"] = round(time.monotonic() - sent, 3)
            if fbcon and number == marks[5]:
                # The framebuffer as drawn, for a look: the text screen is not there.
                machine.command("screendump", filename=os.path.join(ctx.shots, "vm-fbcon-summary.ppm"))
            if number in shots:
                write_svg(screen, os.path.join(ctx.shots, "vm-vga-%d.svg" % shots[number]),
                          ["the first question", "the summary", "the end"][shots[number] - 1])
            if not text_matches:
                break
        got = exit_status(machine)
        if got != str(status):
            problems.append("exit status %s, not %s" % (got, status))
        machine.send_serial(b"\n")
        machine.wait_serial(b"VN: DONE", EXIT_TIMEOUT)
        if not machine.wait_exit(EXIT_TIMEOUT):
            problems.append("QEMU did not end after the reboot")
        ctx.figures["%s %s: the whole run (s)" % (console, name)] = round(time.monotonic() - machine.started, 1)
    finally:
        machine.close()
    content = read_file_on_host(disk, "ext4")
    if content != line:
        problems.append("VNINSTAL.BAT holds %r, not %r" % (content, line))
    if problems:
        raise Failure("\n    ".join([""] + collapse(problems)))


def collapse(problems):
    """Steps whose screens differ alike, in one line."""
    lines, steps = [], {}
    for problem in problems:
        if isinstance(problem, tuple):
            if problem[1] not in steps:
                steps[problem[1]] = []
                lines.append(problem[1])
            steps[problem[1]].append(problem[0])
        else:
            lines.append(problem)
    return ["%s differ%s from the model: %s" % (", ".join(steps[l]), "s" if len(steps[l]) == 1 else "", l)
            if l in steps else l for l in lines]


def vga_runs(ctx):
    with ThreadPoolExecutor(len(VGA_RUNS)) as pool:
        results = list(pool.map(lambda name: run_caught(vga_run, ctx, name), VGA_RUNS))
    failures = [r for r in results if r]
    if failures:
        raise Failure("\n  ".join([""] + failures))


def fbcon_runs(ctx):
    vga_run(ctx, "dialog", fbcon=True)


ESCAPE = re.compile(rb"\x1b(\[[0-9;?]*[ -/]*[@-~]|[()][0-9A-Za-z]|[=>78cDEHM])|[\x00-\x08\x0e-\x1f]")


class SerialText:
    """The program's output on the serial line without its control sequences,
    with the offset in the raw bytes of each character kept."""

    def __init__(self, machine, start):
        self.machine = machine
        self.start = start

    def wait(self, text, timeout=STEP_TIMEOUT):
        """Raw offset just past `text` in the output from `start`."""
        deadline = time.monotonic() + timeout
        needle = text.encode()
        while True:
            raw = self.machine.serial_bytes()
            plain, offsets, at = bytearray(), [], self.start
            for match in ESCAPE.finditer(raw, self.start):
                for i in range(at, match.start()):
                    plain.append(raw[i])
                    offsets.append(i)
                at = match.end()
            for i in range(at, len(raw)):
                plain.append(raw[i])
                offsets.append(i)
            found = plain.find(needle)
            if found >= 0:
                return offsets[found + len(needle) - 1] + 1
            if time.monotonic() > deadline:
                raise Failure("no %r on the serial line in %.0f s (log: %s/serial.log)"
                              % (text, timeout, self.machine.work))
            with self.machine.serial_lock:
                self.machine.serial_lock.wait(0.2)


# The dialog on a serial line: the bytes a terminal sends, and the text that
# then shows.
SERIAL_DIALOG = [(b"y", TEXT_FIRST), (b"y", TEXT_SOURCE), (b"A\r", TEXT_TARGET), (b"C\r", TEXT_SUBDIR),
                 (SUBDIR.encode() + b"\r", TEXT_SATISFIED), (b"y", TEXT_CLOSING)]


def serial_dialog(ctx, term):
    """The whole dialog on the first serial line, driven by its prompts."""
    work = os.path.join(ctx.work, "serial-" + term)
    os.makedirs(work)
    disk = os.path.join(work, "disk.img")
    make_disk(disk, "vfat")
    machine = Machine(work, ctx.kernel, ctx.initramfs, disk, ctx.accel, kernel_append("run", "vfat", "ttyS0", term))
    problems = []
    try:
        ready = machine.wait_serial(b"VN: READY\r\n", BOOT_TIMEOUT)
        text = SerialText(machine, ready)
        first = text.wait(TEXT_PROCEED, BOOT_TIMEOUT)
        ctx.figures["serial %s: boot to the first question (s)" % term] = round(time.monotonic() - machine.started, 1)
        ctx.figures["serial %s: bytes up to the first question" % term] = first - ready
        # A 9600-baud line takes ten bits (start, eight, stop) for each byte.
        ctx.figures["serial %s: their time at 9600 baud (s)" % term] = round((first - ready) * 10 / 9600, 2)
        waits = bytes_until_quiet(machine, ready)
        ctx.figures["serial %s: bytes until it waits for the first key" % term] = waits
        ctx.figures["serial %s: their time at 9600 baud (s), until it waits" % term] = round(waits * 10 / 9600, 2)
        for keys, shown in SERIAL_DIALOG:
            machine.send_serial(keys)
            text.start = text.wait(shown)
        status = exit_status(machine, text.start)
        if status != "0":
            problems.append("exit status %s" % status)
        machine.send_serial(b"\n")
        machine.wait_serial(b"VN: DONE", EXIT_TIMEOUT)
        if not machine.wait_exit(EXIT_TIMEOUT):
            problems.append("QEMU did not end after the reboot")
    finally:
        machine.close()
    content = read_file_on_host(disk, "vfat")
    if content != EXPECTED_LINE:
        problems.append("VNINSTAL.BAT holds %r, not %r" % (content, EXPECTED_LINE))
    if problems:
        raise Failure("; ".join(problems))


QUIET = 2.0  # seconds without output after which dialog is taken to wait for a key


def bytes_until_quiet(machine, start):
    """The bytes from `start` once the line has been quiet for QUIET seconds
    (the program waits for a key), the rig's own lines left out."""
    size, quiet_since = len(machine.serial_bytes()), time.monotonic()
    deadline = quiet_since + STEP_TIMEOUT
    while time.monotonic() < quiet_since + QUIET:
        if time.monotonic() > deadline:
            raise Failure("the output never went quiet (log: %s/serial.log)" % machine.work)
        with machine.serial_lock:
            machine.serial_lock.wait(0.1)
        if len(machine.serial_bytes()) != size:
            size, quiet_since = len(machine.serial_bytes()), time.monotonic()
    return len(machine.serial_bytes()[start:].split(b"VN: ")[0])


def other_program_figure(ctx, term):
    """dialog --yesno with the same question on the same line: the bytes up
    to where it waits for a key (the line quiet for a while once the
    question and the buttons are out), and their time at 9600 baud."""
    work = os.path.join(ctx.work, "serial-dialog-" + term)
    os.makedirs(work)
    disk = os.path.join(work, "disk.img")
    make_disk(disk, "vfat")
    machine = Machine(work, ctx.kernel, ctx.initramfs, disk, ctx.accel, kernel_append("dialog", "vfat", "ttyS0", term))
    try:
        ready = machine.wait_serial(b"VN: READY\r\n", BOOT_TIMEOUT)
        text = SerialText(machine, ready)
        text.wait("Do you want to proceed?", BOOT_TIMEOUT)
        text.wait("No", STEP_TIMEOUT)
        count = bytes_until_quiet(machine, ready)
        ctx.figures["serial %s: dialog --yesno, bytes until it waits for the first key" % term] = count
        ctx.figures["serial %s: dialog's time at 9600 baud (s), until it waits" % term] = round(count * 10 / 9600, 2)
        machine.send_serial(b"\r")  # Yes
        status = exit_status(machine, ready)
        if status != "0":
            raise Failure("dialog ended %s after Enter on Yes" % status)
        machine.send_serial(b"\n")
        machine.wait_serial(b"VN: DONE", EXIT_TIMEOUT)
        machine.wait_exit(EXIT_TIMEOUT)
    finally:
        machine.close()


def serial_dialogs(ctx):
    terms = ["vt100", "vt220"]
    jobs = [(serial_dialog, term) for term in terms]
    if ctx.options.no_peers:
        pass
    elif os.path.exists(DIALOG_PROGRAM):
        jobs += [(other_program_figure, term) for term in terms]
    else:
        log("vm-test: no %s here: no figures for dialog beside the program's" % DIALOG_PROGRAM)
    with ThreadPoolExecutor(len(jobs)) as pool:
        results = list(pool.map(lambda job: run_caught(job[0], ctx, job[1]), jobs))
    failures = [r for r in results if r]
    if failures:
        raise Failure("; ".join(failures))


def run_caught(function, *args):
    try:
        function(*args)
        return None
    except Failure as e:
        return "%s: %s" % (args[-1], e)


def boot_and_judge(ctx, work, disk, fs):
    """What the next boot of this kernel finds: the file's bytes or None."""
    machine = Machine(work, ctx.kernel, ctx.initramfs, disk, ctx.accel, kernel_append("check", fs, "tty1", "linux"))
    try:
        at = machine.wait_serial(b"VN: FILE ", BOOT_TIMEOUT)
        machine.wait_serial(b"\n", EXIT_TIMEOUT, at)
        line = machine.serial_bytes()[at:].split(b"\n")[0].strip().decode()
        machine.wait_serial(b"VN: DONE", EXIT_TIMEOUT)
        machine.wait_exit(EXIT_TIMEOUT)
    finally:
        machine.close()
    if line == "absent":
        return None
    if not line.startswith("size="):
        return line.encode()
    return bytes.fromhex(line.split("hex=", 1)[1] if "hex=" in line else "")


def power_cut(ctx, fs, number, delay):
    """One cut: the dialog on the VGA console, QEMU stopped `delay` seconds
    after the last key, the screen read, QEMU killed; then the image judged
    by booting it again."""
    work = os.path.join(ctx.work, "cut-%s-%02d" % (fs, number))
    os.makedirs(work)
    disk = os.path.join(work, "disk.img")
    make_disk(disk, fs)
    machine = Machine(work, ctx.kernel, ctx.initramfs, disk, ctx.accel, kernel_append("run", fs, "tty1", "linux"))
    try:
        wait_screen(machine, shows(TEXT_PROCEED), "the first question", BOOT_TIMEOUT)
        for index, (step, text) in enumerate(DIALOG):
            for combination in step:
                machine.key(*combination)
            if index < len(DIALOG) - 1:
                wait_screen(machine, shows(text), repr(text))
        last_key = time.monotonic()
        while time.monotonic() < last_key + delay:
            time.sleep(0.001)
        machine.command("stop")
        shown = machine.screen(running=False).find(TEXT_CLOSING) is not None
        machine.kill()
    finally:
        machine.close()
    shutil.copy(disk, disk + ".cut")
    host = read_file_on_host(disk + ".cut", fs)
    judged = boot_and_judge(ctx, os.path.join(work, "judge"), disk, fs)
    kind = judge_kind(judged)
    ok = kind == "whole" if shown else kind in ("absent", "empty", "whole")
    return {"fs": fs, "delay": delay, "shown": shown, "kind": kind, "ok": ok, "file": judged,
            "host_agrees": host == judged, "work": work}


def dialog_to_last_key(machine):
    """Types the dialog up to its last key, which is left to the caller."""
    wait_screen(machine, shows(TEXT_PROCEED), "the first question", BOOT_TIMEOUT)
    for step, text in DIALOG[:-1]:
        for combination in step:
            machine.key(*combination)
        wait_screen(machine, shows(text), repr(text))


def cache_cut(ctx, fs, cut_at, keep_all_but):
    """One run over a disk with a volatile write cache: the cut falls on the
    cut_at-th write or flush request after the last key (None: no cut, the
    requests are counted). Returns the judgement, or the requests seen."""
    name = "cache-%s-%s-%s" % (fs, cut_at, "all" if keep_all_but is None else keep_all_but)
    work = os.path.join(ctx.work, name)
    os.makedirs(work)
    disk = os.path.join(work, "disk.img")
    make_disk(disk, fs)
    cache = VolatileDisk(disk, os.path.join(work, "nbd.sock"))
    shown = False
    try:
        machine = Machine(work, ctx.kernel, ctx.initramfs, "nbd:unix:" + os.path.join(work, "nbd.sock"), ctx.accel,
                          kernel_append("run", fs, "tty1", "linux"))
        try:
            dialog_to_last_key(machine)
            cache.arm(cut_at, keep_all_but)
            for combination in DIALOG[-1][0]:
                machine.key(*combination)
            # The program ends, whether the cut failed its requests or not;
            # the screen it leaves says whether it called the file done.
            # Then the machine unmounts the disk and ends, with requests of
            # its own that may be cut as well.
            exit_status(machine)
            shown = machine.text_memory_holds(TEXT_CLOSING)
            at_exit = len(cache.requests)
            machine.send_serial(b"\n")
            if cut_at is None:
                machine.wait_serial(b"VN: DONE", EXIT_TIMEOUT)
                machine.wait_exit(EXIT_TIMEOUT)
                return list(zip(cache.requests, cache.pending_counts)), at_exit
            deadline = time.monotonic() + EXIT_TIMEOUT
            while not cache.cut.wait(0.05) and machine.process.poll() is None:
                if time.monotonic() > deadline:
                    raise Failure("the machine neither ended nor reached request %d (%s)" % (cut_at, work))
        finally:
            machine.close()
    finally:
        cache.close()
    judged = boot_and_judge(ctx, os.path.join(work, "judge"), disk, fs)
    kind = judge_kind(judged)
    ok = kind == "whole" if shown else kind in ("absent", "empty", "whole")
    return {"fs": fs, "cut_at": cut_at, "keep_all_but": keep_all_but, "pending": cache.cut_pending,
            "reached": cache.cut.is_set(), "shown": shown, "kind": kind, "ok": ok, "file": judged,
            "request": cache.requests[-1] if cache.requests else None, "work": work}


def judge_kind(judged):
    if judged is None:
        return "absent"
    if judged == b"":
        return "empty"
    return "whole" if judged == EXPECTED_LINE else "bad"


def cache_cuts(ctx):
    """At each write and flush request after the last key in turn: the cache
    lost; at each flush, also all of it written but one write, for each of
    the first few writes it holds."""
    problems = []
    for fs in ("ext4", "vfat"):
        requests, at_exit = cache_cut(ctx, fs, None, None)
        # The program's requests, and the first few of the shutdown after it.
        requests = requests[:at_exit + CACHE_CUTS_AFTER_EXIT]
        ctx.figures["cache %s: write and flush requests after the last key (Fn: a flush, n writes held)" % fs] = " ".join(
            "W" if r == "write" else "F%d" % n for r, n in requests)
        jobs = [(fs, k, None) for k in range(1, len(requests) + 1)]
        jobs += [(fs, k, j) for k, (r, n) in enumerate(requests, 1) if r == "flush" and n > 1
                 for j in range(min(n, ctx.options.cache_variants))]
        with ThreadPoolExecutor(ctx.options.jobs) as pool:
            results = list(pool.map(lambda job: cache_cut(ctx, *job), jobs))
        results = [r for r in results if r["reached"] and (r["keep_all_but"] is None or r["keep_all_but"] < r["pending"])]
        counts = {}
        for r in results:
            key = "%s %s %s" % ("lost" if r["keep_all_but"] is None else "all but one",
                                "after the closing line" if r["shown"] else "before it", r["kind"])
            counts[key] = counts.get(key, 0) + 1
        ctx.figures["cache %s (%d cuts)" % (fs, len(results))] = ", ".join(
            "%s %d" % (k, v) for k, v in sorted(counts.items()))
        for r in results:
            if not r["ok"]:
                problems.append("%s cut at request %d (%s, %s) with the closing line %s: VNINSTAL.BAT %s %r (%s)"
                                % (fs, r["cut_at"], r["request"], "cache lost" if r["keep_all_but"] is None
                                   else "all written but write %d" % r["keep_all_but"],
                                   "shown" if r["shown"] else "not shown", r["kind"], r["file"], r["work"]))
    if problems:
        raise Failure("\n  ".join([""] + problems))


def power_cuts(ctx):
    """ext4 and vfat, cuts spread over the time the end of the run takes."""
    jobs = []
    rng = random.Random(ctx.options.seed)
    for fs in ("ext4", "vfat"):
        for number in range(ctx.options.cuts):
            # Half at even steps from the last key on, half at random moments.
            if number % 2 == 0:
                delay = CUT_SPAN * number / max(1, ctx.options.cuts)
            else:
                delay = rng.uniform(0, CUT_SPAN)
            jobs.append((fs, number, round(delay, 3)))
    with ThreadPoolExecutor(ctx.options.jobs) as pool:
        results = list(pool.map(lambda job: power_cut(ctx, *job), jobs))
    problems = []
    for fs in ("ext4", "vfat"):
        mine = [r for r in results if r["fs"] == fs]
        counts = {}
        for r in mine:
            key = "%s %s" % ("after the closing line" if r["shown"] else "before it", r["kind"])
            counts[key] = counts.get(key, 0) + 1
        ctx.figures["cuts %s (SIGKILL, %d)" % (fs, len(mine))] = ", ".join(
            "%s %d" % (k, v) for k, v in sorted(counts.items()))
        ctx.figures["cuts %s: the host's tools disagree with the next boot" % fs] = sum(
            1 for r in mine if not r["host_agrees"])
        for r in mine:
            if not r["ok"]:
                problems.append("%s cut %.3f s after the last key (closing line %s): VNINSTAL.BAT %s %r (%s)"
                                % (fs, r["delay"], "shown" if r["shown"] else "not shown", r["kind"],
                                   r["file"], r["work"]))
    if problems:
        raise Failure("; ".join(problems))


# The PC's text palette by colour number (the attribute's bits).
VGA_PALETTE = ["#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
               "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff"]


def write_svg(screen, path, title):
    """A picture of the text memory: each cell's background and character in
    the colours its attribute byte gives, and the cursor. Text runs of one
    colour are stretched to their cells, so columns line up in any font."""
    width, height, font = 9, 18, 15
    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">'
           % (COLS * width, ROWS * height, COLS * width, ROWS * height),
           "<title>vninstal on a PC's VGA text console, read from its text memory: %s</title>" % title,
           '<rect width="100%" height="100%" fill="#000000"/>',
           '<g font-family="DejaVu Sans Mono, Menlo, Consolas, monospace" font-size="%d" xml:space="preserve">' % font]
    escape = {"&": "&amp;", "<": "&lt;", ">": "&gt;"}
    for row in range(ROWS):
        top = row * height
        chars = [screen.char(row, c).replace("\0", " ") for c in range(COLS)]
        attrs = [screen.attr(row, c) for c in range(COLS)]
        col = 0
        while col < COLS:
            back = VGA_PALETTE[(attrs[col] >> 4) & 7]
            end = col + 1
            while end < COLS and VGA_PALETTE[(attrs[end] >> 4) & 7] == back:
                end += 1
            if back != "#000000":
                out.append('<rect x="%d" y="%d" width="%d" height="%d" fill="%s"/>'
                           % (col * width, top, (end - col) * width, height, back))
            col = end
        col = 0
        while col < COLS:
            if chars[col] == " ":
                col += 1
                continue
            fore = VGA_PALETTE[attrs[col] & 15]
            end = col + 1
            while end < COLS and (chars[end] == " " or VGA_PALETTE[attrs[end] & 15] == fore):
                end += 1
            while chars[end - 1] == " ":
                end -= 1
            text = "".join(escape.get(c, c) for c in chars[col:end])
            out.append('<text x="%d" y="%d" fill="%s" textLength="%d" lengthAdjust="spacingAndGlyphs">%s</text>'
                       % (col * width, top + 14, fore, (end - col) * width, text))
            col = end
    if screen.cursor:
        row, col = screen.cursor
        out.append('<rect x="%d" y="%d" width="%d" height="2" fill="#aaaaaa"/>' % (col * width, row * height + 15, width))
    out += ["</g>", "</svg>"]
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


CACHE_CUTS_AFTER_EXIT = 3
KVM_PROBE_TIMEOUT = 10.0  # a nested KVM can hang the kernel early in its boot


def probe_kvm(ctx):
    """kvm when /dev/kvm opens and a boot with it reaches the initramfs in
    time; tcg otherwise."""
    try:
        os.close(os.open("/dev/kvm", os.O_RDWR))
    except OSError:
        return "tcg"
    work = os.path.join(ctx.work, "kvm-probe")
    os.makedirs(work)
    disk = os.path.join(work, "disk.img")
    make_disk(disk, "vfat")
    try:
        machine = Machine(work, ctx.kernel, ctx.initramfs, disk, "kvm", kernel_append("check", "vfat", "tty1", "linux"))
    except Failure:
        return "tcg"
    try:
        machine.wait_serial(b"VN: DONE", KVM_PROBE_TIMEOUT)
        return "kvm"
    except Failure:
        return "tcg"
    finally:
        machine.close()


CHECKS = {"vga": vga_runs, "fbcon": fbcon_runs, "serial": serial_dialogs, "cuts": power_cuts, "cache": cache_cuts}


class Context:
    pass


def main():
    # A terminated rig still ends its machines (the finally clauses run).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", default=os.path.join(ROOT, "build", "release", "vninstal"))
    parser.add_argument("--model", default=os.path.join(ROOT, "build", "debug", "tests", "vm_model"))
    parser.add_argument("--only", default=",".join(CHECKS))
    parser.add_argument("--cuts", type=int, default=8, help="power cuts (SIGKILL) per file system")
    parser.add_argument("--jobs", type=int, default=4, help="machines at once")
    parser.add_argument("--accel", default="auto", choices=["auto", "kvm", "tcg"],
                        help="auto: KVM when a first boot with it comes up in time, else TCG")
    parser.add_argument("--cache-variants", type=int, default=2,
                        help="at each flush of the volatile cache, cuts that write all but one of its first N writes")
    parser.add_argument("--seed", type=int, default=1, help="of the random cut moments")
    parser.add_argument("--no-peers", action="store_true",
                        help="serial: no figures for dialog beside the program's (make vm-test-quick)")
    options = parser.parse_args()
    ctx = Context()
    ctx.options = options
    ctx.accel = options.accel
    ctx.figures = {}
    try:
        check_tools(options.binary)
        ctx.kernel, modules = find_kernel()
        ctx.work = os.path.join(VM_DIR, time.strftime("run-%Y%m%d-%H%M%S-") + str(os.getpid()))
        os.makedirs(ctx.work)
        ctx.initramfs = make_initramfs(ctx.work, options.binary, modules)
        ctx.model = options.model
        if not os.access(ctx.model, os.X_OK):
            raise Unrunnable("no %s (cmake --build --preset debug --target vm_model)" % ctx.model)
        ctx.shots = os.path.join(VM_DIR, "screenshots")
        os.makedirs(ctx.shots, exist_ok=True)
        if ctx.accel == "auto":
            ctx.accel = probe_kvm(ctx)
        log("vm-test: accelerator %s" % ctx.accel)
    except Unrunnable as e:
        print("vm-test: cannot run here: %s" % e, file=sys.stderr)
        return 2
    failed = 0
    for name in options.only.split(","):
        began = time.monotonic()
        try:
            CHECKS[name](ctx)
            log("vm-test: %-7s passed (%.1f s)" % (name, time.monotonic() - began))
        except Failure as e:
            failed += 1
            log("vm-test: %-7s FAILED (%.1f s): %s" % (name, time.monotonic() - began, e))
    for key, value in ctx.figures.items():
        log("vm-test: %s: %s" % (key, value))
    log("vm-test: %s; work directory %s" % ("all passed" if not failed else "%d failed" % failed, ctx.work))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

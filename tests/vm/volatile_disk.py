"""A disk with a volatile write cache, for the rig's power cuts: an NBD
server on a unix socket, over an image file. Writes stay in the cache (reads
see them) and reach the image only when the guest flushes. A cut, at the
N-th write or flush request after arm(), drops what the cache holds, or
everything but one write (the worst order a disk may choose), and fails
every request after it; the image then holds what a disk would hold after a
power cut, and the guest learns that its request failed.
"""

import os
import socket
import struct
import threading

NBD_MAGIC = 0x4E42444D41474943  # "NBDMAGIC"
OPTION_MAGIC = 0x49484156454F5054  # "IHAVEOPT"
REPLY_MAGIC = 0x3E889045565A9
REQUEST_MAGIC = 0x25609513
SIMPLE_REPLY_MAGIC = 0x67446698
FLAG_FIXED_NEWSTYLE, FLAG_NO_ZEROES = 1, 2
OPT_EXPORT_NAME, OPT_ABORT, OPT_GO = 1, 2, 7
REP_ACK, REP_INFO, REP_ERR_UNSUP = 1, 3, 0x80000001
INFO_EXPORT = 0
TRANSMISSION_FLAGS = 1 | 4  # has flags, send flush (no FUA: the client then flushes)
CMD_READ, CMD_WRITE, CMD_DISC, CMD_FLUSH = 0, 1, 2, 3
EIO = 5


class VolatileDisk:
    def __init__(self, image, socket_path):
        self.image = open(image, "r+b")
        self.size = os.fstat(self.image.fileno()).st_size
        self.pending = []  # (offset, data) written, not yet flushed, in order
        self.lock = threading.Lock()
        self.armed = False
        self.requests = []  # after arm(): "write" or "flush", in order
        self.pending_counts = []  # for each request: the writes the cache then held
        self.cut_at = None  # the request number (1-based) that is cut
        self.keep_all_but = None  # at a cut flush: index of the one pending write lost; None: all lost
        self.cut = threading.Event()
        self.cut_pending = 0
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(socket_path)
        self.listener.listen(1)
        self.listener.settimeout(20)
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def arm(self, cut_at=None, keep_all_but=None):
        with self.lock:
            self.armed = True
            self.requests = []
            self.pending_counts = []
            self.cut_at = cut_at
            self.keep_all_but = keep_all_but

    def close(self):
        self.listener.close()
        self.thread.join(10)
        self.image.close()

    # ------------------------------------------------------------ the protocol

    def _serve(self):
        try:
            connection, _ = self.listener.accept()
        except OSError:
            return
        connection.settimeout(None)
        try:
            self._handshake(connection)
            self._transmission(connection)
        except (OSError, EOFError, struct.error):
            pass
        finally:
            connection.close()

    @staticmethod
    def _read(connection, length):
        data = bytearray()
        while len(data) < length:
            chunk = connection.recv(length - len(data))
            if not chunk:
                raise EOFError
            data += chunk
        return bytes(data)

    def _option_reply(self, connection, option, kind, data=b""):
        connection.sendall(struct.pack(">QIII", REPLY_MAGIC, option, kind, len(data)) + data)

    def _handshake(self, connection):
        connection.sendall(struct.pack(">QQH", NBD_MAGIC, OPTION_MAGIC, FLAG_FIXED_NEWSTYLE | FLAG_NO_ZEROES))
        client_flags = struct.unpack(">I", self._read(connection, 4))[0]
        while True:
            magic, option, length = struct.unpack(">QII", self._read(connection, 16))
            if magic != OPTION_MAGIC:
                raise EOFError
            self._read(connection, length)
            if option == OPT_EXPORT_NAME:
                reply = struct.pack(">QH", self.size, TRANSMISSION_FLAGS)
                if not client_flags & FLAG_NO_ZEROES:
                    reply += b"\0" * 124
                connection.sendall(reply)
                return
            if option == OPT_GO:
                self._option_reply(connection, option, REP_INFO,
                                   struct.pack(">HQH", INFO_EXPORT, self.size, TRANSMISSION_FLAGS))
                self._option_reply(connection, option, REP_ACK)
                return
            if option == OPT_ABORT:
                raise EOFError
            self._option_reply(connection, option, REP_ERR_UNSUP)

    def _transmission(self, connection):
        while True:
            magic, _, kind, handle, offset, length = struct.unpack(">IHHQQI", self._read(connection, 28))
            if magic != REQUEST_MAGIC:
                return
            data = self._read(connection, length) if kind == CMD_WRITE else b""
            if kind == CMD_DISC:
                return
            if self.cut.is_set() or (kind in (CMD_WRITE, CMD_FLUSH) and self._cut_here(kind, offset, data)):
                # The power is gone: every request fails from here on and
                # changes nothing (a request left unanswered would hold QEMU).
                connection.sendall(struct.pack(">IIQ", SIMPLE_REPLY_MAGIC, EIO, handle))
                continue
            reply = struct.pack(">IIQ", SIMPLE_REPLY_MAGIC, 0, handle)
            if kind == CMD_READ:
                reply += self._read_through(offset, length)
            elif kind == CMD_WRITE:
                with self.lock:
                    self.pending.append((offset, data))
            elif kind == CMD_FLUSH:
                with self.lock:
                    self._apply(self.pending)
                    self.pending = []
            connection.sendall(reply)

    # ------------------------------------------------------------ the cache

    def _read_through(self, offset, length):
        self.image.seek(offset)
        data = bytearray(self.image.read(length).ljust(length, b"\0"))
        with self.lock:
            for at, written in self.pending:
                start, end = max(at, offset), min(at + len(written), offset + length)
                if start < end:
                    data[start - offset:end - offset] = written[start - at:end - at]
        return bytes(data)

    def _apply(self, writes):
        for at, written in writes:
            self.image.seek(at)
            self.image.write(written)
        self.image.flush()
        os.fsync(self.image.fileno())

    def _cut_here(self, kind, offset, data):
        with self.lock:
            if not self.armed or self.cut.is_set():
                return False
            self.requests.append("flush" if kind == CMD_FLUSH else "write")
            self.pending_counts.append(len(self.pending))
            if self.cut_at is None or len(self.requests) < self.cut_at:
                return False
            self.cut_pending = len(self.pending)
            if kind == CMD_FLUSH and self.keep_all_but is not None and self.keep_all_but < len(self.pending):
                # Inside the flush: the disk wrote all of its cache but one write.
                self._apply([w for i, w in enumerate(self.pending) if i != self.keep_all_but])
            self.pending = []
            self.cut.set()
            return True

#!/usr/bin/env python3
"""A control client that pipelines requests without reading its replies, against the GDB server
program: the server's resident memory before, at its peak and after, and how soon a new control
client is answered once the flooding one has closed.

    bench/control_flood.py SERVER --mcu MCU --packs FOLDER [--seconds 8]

The server is started on free loopback ports with an empty configuration; the pack pass phrase
comes from the environment as for the server itself.
"""

import argparse
import os
import socket
import subprocess
import sys
import tempfile
import time

REQUEST_BODY = b'{"command":"getAllOptions"}'
REQUEST = b"Content-Length: %d\r\n\r\n%s" % (len(REQUEST_BODY), REQUEST_BODY)
VERSION_BODY = b'{"command":"getServerVersion"}'
VERSION = b"Content-Length: %d\r\n\r\n%s" % (len(VERSION_BODY), VERSION_BODY)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def wait_for_port(port, deadline):
    while time.monotonic() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return True
        except OSError:
            time.sleep(0.05)
    return False


def answered(port, timeout):
    """Seconds until a new client's getServerVersion is answered, or None."""
    started = time.monotonic()
    while time.monotonic() - started < timeout:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=timeout) as client:
                client.settimeout(max(0.1, timeout - (time.monotonic() - started)))
                client.sendall(VERSION)
                reply = b""
                while b"1.1." not in reply and b"currently being used" not in reply:
                    chunk = client.recv(4096)
                    if not chunk:
                        break
                    reply += chunk
                if b"1.1." in reply:
                    return time.monotonic() - started
        except OSError:
            pass
        time.sleep(0.05)
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("server")
    parser.add_argument("--mcu", required=True)
    parser.add_argument("--packs", required=True)
    parser.add_argument("--seconds", type=float, default=8.0)
    arguments = parser.parse_args()

    gdb_port, control_port = free_port(), free_port()
    with tempfile.TemporaryDirectory() as folder:
        configuration = os.path.join(folder, "gdb-server.ini")
        open(configuration, "w").close()
        environment = dict(os.environ, BRISKTAP_GDB_SERVER_CONFIG=configuration)
        server = subprocess.Popen(
            [arguments.server, "--mcu", arguments.mcu, "--packs", arguments.packs,
             "--port", str(gdb_port), "--cport", str(control_port)],
            env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            if not wait_for_port(control_port, time.monotonic() + 30):
                print("the server did not listen", file=sys.stderr)
                return 1
            if answered(control_port, 10) is None:
                print("the server did not answer", file=sys.stderr)
                return 1
            time.sleep(0.5)
            before = rss_kib(server.pid)
            peak = before
            flooder = socket.create_connection(("127.0.0.1", control_port))
            flooder.setblocking(False)
            batch = REQUEST * 256
            sent = 0
            pending = b""
            started = time.monotonic()
            last_sample = 0.0
            while time.monotonic() - started < arguments.seconds:
                if not pending:
                    pending = batch
                try:
                    count = flooder.send(pending)
                    sent += count
                    pending = pending[count:]
                except BlockingIOError:
                    time.sleep(0.001)
                now = time.monotonic()
                if now - last_sample >= 0.05:
                    peak = max(peak, rss_kib(server.pid))
                    last_sample = now
            peak = max(peak, rss_kib(server.pid))
            flooder.close()
            closed = time.monotonic()
            delay = answered(control_port, 30)
            time.sleep(1)
            after = rss_kib(server.pid)
            print("requests sent: %d (%.1f MiB)" % (sent // len(REQUEST), sent / 1048576))
            print("server RSS before: %.1f MiB" % (before / 1024))
            print("server RSS peak while flooded: %.1f MiB (growth %.1f MiB)"
                  % (peak / 1024, (peak - before) / 1024))
            print("server RSS 1 s after the next client was answered: %.1f MiB" % (after / 1024))
            if delay is None:
                print("a new client was not answered within 30 s of the close")
            else:
                print("a new client was answered %.2f s after the close"
                      % delay)
        finally:
            server.terminate()
            try:
                server.wait(10)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())

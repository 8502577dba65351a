#!/usr/bin/env python3
"""A flood of TLS handshakes that never complete against the GDB server program's control port
(`--ssl on`), and a good client beside it: how many of its attempts are served, each within 1 s.

    bench/tls_handshake_flood.py SERVER --mcu MCU --packs FOLDER [--rate 100[,300,...]]
        [--seconds 30] [--sent silent,partial,whole,trickle] [--hello-group GROUP]
        [--client-delay-ms 70]

The flood opens `rate` connections a second from 127.0.0.1 (the good client's own address), each
stalling at one stage of its handshake: sending nothing (`silent`), the first 20 bytes of a
ClientHello (`partial`), a whole ClientHello and then nothing (`whole`: the server answers it and
waits), or a whole ClientHello one byte a second (`trickle`); its connections stay open until the
server closes them (or for 10 s). The flood's ClientHello is the one Python's TLS client sends,
offering a key share of `hello-group` only when one is named (X25519 makes the server do a
whole handshake's work for each). The good client tries once a second: a TLS handshake whose second
flight leaves `client-delay-ms` after the server's answer (a handshake of about that long), then
"getServerVersion"; beside it a plain GDB client sends "qSupported" once a second. Printed for
each stage and rate given (every pair on a server of its own): the attempts served within 1 s,
the GDB requests answered within 1 s, the server's open descriptors and resident memory at their
peak during the flood, and whether the plain GDB port still answered after it.

The server is started on free loopback ports with a certificate made by the openssl command; the
pack pass phrase comes from the environment as for the server itself.
"""

import argparse
import collections
import os
import resource
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time

PASS_PHRASE = "bench-flood-phrase"
HALF_CLIENT_HELLO = bytes.fromhex("1603010200" "010001fc0303") + bytes(9)
VERSION_BODY = b'{"command":"getServerVersion"}'
VERSION = b"Content-Length: %d\r\n\r\n%s" % (len(VERSION_BODY), VERSION_BODY)
ATTEMPT_S = 1.0
FLOOD_KEEP_S = 10.0
FLOOD_RATE_PER_THREAD = 100.0
TRICKLE_PERIOD_S = 1.0
STAGES = ("silent", "partial", "whole", "trickle")
counts_lock = threading.Lock()


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for_port(port, deadline):
    while time.monotonic() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return True
        except OSError:
            time.sleep(0.05)
    return False


def open_descriptors(pid):
    try:
        return len(os.listdir("/proc/%d/fd" % pid))
    except OSError:
        return -1


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def whole_client_hello(context):
    """The first flight of a TLS client: one record holding its whole ClientHello."""
    outgoing = ssl.MemoryBIO()
    tls = context.wrap_bio(ssl.MemoryBIO(), outgoing, server_hostname="127.0.0.1")
    try:
        tls.do_handshake()
    except ssl.SSLWantReadError:
        pass
    return outgoing.read()


GROUP_NAMES = {0x17: "P-256", 0x18: "P-384", 0x19: "P-521", 0x1d: "X25519", 0x1e: "X448"}


def key_share_group(client_hello):
    """The group of the first key share a ClientHello record offers, by name."""
    at = 5 + 4 + 2 + 32  # record header, handshake header, version, random
    at += 1 + client_hello[at]  # session id
    at += 2 + int.from_bytes(client_hello[at:at + 2], "big")  # cipher suites
    at += 1 + client_hello[at]  # compression methods
    end = at + 2 + int.from_bytes(client_hello[at:at + 2], "big")
    at += 2
    while at + 4 <= end:
        kind = int.from_bytes(client_hello[at:at + 2], "big")
        size = int.from_bytes(client_hello[at + 2:at + 4], "big")
        if kind == 51 and size >= 4:  # key_share: list length, then group, key length, key
            group = int.from_bytes(client_hello[at + 6:at + 8], "big")
            return GROUP_NAMES.get(group, "group 0x%04x" % group)
        at += 4 + size
    return "none"


def attempt(port, context, delay_s):
    """True when a handshake and getServerVersion complete within ATTEMPT_S."""
    started = time.monotonic()
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    tls = context.wrap_bio(incoming, outgoing, server_hostname="127.0.0.1")
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=ATTEMPT_S) as client:
            def receive():
                left = ATTEMPT_S - (time.monotonic() - started)
                if left <= 0:
                    raise TimeoutError()
                client.settimeout(left)
                chunk = client.recv(65536)
                if not chunk:
                    raise ConnectionError("closed")
                incoming.write(chunk)

            flights = 0
            while True:
                try:
                    tls.do_handshake()
                    done = True
                except ssl.SSLWantReadError:
                    done = False
                data = outgoing.read()
                if data:
                    if flights > 0:
                        time.sleep(delay_s)
                    client.sendall(data)
                    flights += 1
                if done:
                    break
                receive()
            tls.write(VERSION)
            client.sendall(outgoing.read())
            reply = b""
            while b"1.1." not in reply:
                try:
                    reply += tls.read(65536)
                except ssl.SSLWantReadError:
                    receive()
                    continue
                client.sendall(outgoing.read())
            return time.monotonic() - started <= ATTEMPT_S
    except (OSError, ssl.SSLError, TimeoutError, ConnectionError):
        return False


def flood(port, rate, sent, trickled, stop, counts):
    held = collections.deque()
    # Trickled connections in the order their next byte is due: (due, connection, bytes sent).
    due = collections.deque()
    period = 1.0 / rate
    next_at = time.monotonic()
    while not stop.is_set():
        now = time.monotonic()
        while held and (now - held[0][0] > FLOOD_KEEP_S):
            held.popleft()[1].close()
        while due and due[0][0] <= now:
            _, connection, offset = due.popleft()
            if connection.fileno() < 0:
                continue
            try:
                connection.send(trickled[offset:offset + 1])
                if offset + 1 < len(trickled):
                    due.append((now + TRICKLE_PERIOD_S, connection, offset + 1))
            except OSError:
                connection.close()
        if now < next_at:
            time.sleep(min(period, next_at - now))
            continue
        next_at += period
        connection = socket.socket()
        connection.settimeout(0.5)
        try:
            connection.bind(("127.0.0.1", 0))
            connection.connect(("127.0.0.1", port))
            if sent:
                connection.sendall(sent)
            if trickled:
                connection.setblocking(False)
                due.append((now, connection, 0))
            held.append((now, connection))
            with counts_lock:
                counts["opened"] += 1
        except OSError:
            connection.close()
            with counts_lock:
                counts["failed"] += 1
    for _, connection in held:
        connection.close()


def gdb_port_answers(port, timeout=5.0):
    started = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as client:
            client.sendall(b"$qSupported#37")
            reply = b""
            while b"#" not in reply[1:]:
                left = timeout - (time.monotonic() - started)
                if left <= 0:
                    return False
                client.settimeout(left)
                chunk = client.recv(4096)
                if not chunk:
                    break
                reply += chunk
            return b"$" in reply
    except OSError:
        return False


def measure(arguments, stage, rate, folder, environment, context, client_hello):
    """One server, one flood of `stage` at `rate`: the figures as one printed block."""
    gdb_port, control_port = free_port(), free_port()
    server = subprocess.Popen(
        [arguments.server, "--mcu", arguments.mcu, "--packs", arguments.packs,
         "--port", str(gdb_port), "--cport", str(control_port), "--ssl", "on"],
        env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if not wait_for_port(control_port, time.monotonic() + 30):
            print("the server did not listen", file=sys.stderr)
            return False
        delay = arguments.client_delay_ms / 1000.0
        if not attempt(control_port, context, delay):
            print("the server did not serve a client before the flood", file=sys.stderr)
            return False
        stop = threading.Event()
        counts = {"opened": 0, "failed": 0}
        sent = {"silent": b"", "partial": HALF_CLIENT_HELLO, "whole": client_hello,
                "trickle": b""}[stage]
        trickled = client_hello if stage == "trickle" else b""
        # Each thread opens its share, so that a connect the server is slow to take holds
        # up only its own thread's share.
        threads = max(1, int((rate + FLOOD_RATE_PER_THREAD - 1) // FLOOD_RATE_PER_THREAD))
        flooders = [threading.Thread(target=flood,
                                     args=(control_port, rate / threads, sent, trickled, stop,
                                           counts))
                    for _ in range(threads)]
        for flooder in flooders:
            flooder.start()
        served = 0
        gdb_answered = [0]
        descriptors = 0
        peak_rss = 0

        def ask_gdb():
            if gdb_port_answers(gdb_port, ATTEMPT_S):
                with counts_lock:
                    gdb_answered[0] += 1

        try:
            for second in range(arguments.seconds):
                started = time.monotonic()
                asking = threading.Thread(target=ask_gdb)
                asking.start()
                if attempt(control_port, context, delay):
                    served += 1
                asking.join()
                descriptors = max(descriptors, open_descriptors(server.pid))
                peak_rss = max(peak_rss, rss_kib(server.pid))
                time.sleep(max(0.0, 1.0 - (time.monotonic() - started)))
        finally:
            stop.set()
            for flooder in flooders:
                flooder.join()
        print("flood: %s, %.0f/s from 127.0.0.1 for %d s (%d connections opened, %d failed)"
              % (stage, rate, arguments.seconds, counts["opened"], counts["failed"]))
        print("good client served within 1 s: %d of %d" % (served, arguments.seconds))
        print("plain GDB port answered within 1 s during the flood: %d of %d"
              % (gdb_answered[0], arguments.seconds))
        print("server: at most %d open descriptors, peak RSS %.1f MiB"
              % (descriptors, peak_rss / 1024))
        print("plain GDB port answered after the flood: %s"
              % ("yes" if gdb_port_answers(gdb_port) else "no"))
        sys.stdout.flush()
        return True
    finally:
        server.terminate()
        try:
            server.wait(10)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("server")
    parser.add_argument("--mcu", required=True)
    parser.add_argument("--packs", required=True)
    parser.add_argument("--rate", default="100",
                        help="connections a second, or several separated by commas")
    parser.add_argument("--seconds", type=int, default=30)
    parser.add_argument("--sent", default="partial",
                        help="the stage the flood stalls at (%s), or several separated by commas"
                             % ", ".join(STAGES))
    parser.add_argument("--hello-group", default="",
                        help="the only key exchange group the flood's ClientHello offers")
    parser.add_argument("--client-delay-ms", type=float, default=70.0)
    arguments = parser.parse_args()
    stages = arguments.sent.split(",")
    if any(stage not in STAGES for stage in stages):
        parser.error("--sent takes %s" % ", ".join(STAGES))
    rates = [float(rate) for rate in arguments.rate.split(",")]
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))

    with tempfile.TemporaryDirectory() as folder:
        made = subprocess.run(
            ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-keyout", "control.key", "-out",
             "control.pem", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
             "subjectAltName=IP:127.0.0.1", "-passout", "pass:" + PASS_PHRASE],
            cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        if made.returncode != 0:
            print("openssl could not make the certificate", file=sys.stderr)
            return 1
        configuration = os.path.join(folder, "gdb-server.ini")
        with open(configuration, "w") as ini:
            ini.write("[Tls]\nCertificateFile=%s\nKeyFile=%s\n"
                      % (os.path.join(folder, "control.pem"), os.path.join(folder, "control.key")))
        environment = dict(os.environ, BRISKTAP_GDB_SERVER_CONFIG=configuration,
                           BRISKTAP_GDB_TLS_PASSPHRASE=PASS_PHRASE)
        context = ssl.create_default_context(cafile=os.path.join(folder, "control.pem"))
        flood_context = ssl.create_default_context(cafile=os.path.join(folder, "control.pem"))
        if arguments.hello_group:
            flood_context.set_ecdh_curve(arguments.hello_group)
        client_hello = whole_client_hello(flood_context)
        print("load average before: %.2f %.2f %.2f" % os.getloadavg())
        print("flood's ClientHello: %d bytes, key share of %s"
              % (len(client_hello), key_share_group(client_hello)))
        for stage in stages:
            for rate in rates:
                if not measure(arguments, stage, rate, folder, environment, context,
                               client_hello):
                    return 1
        print("load average after: %.2f %.2f %.2f" % os.getloadavg())
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Small servers and clients for the filter's network-namespace tests.

Every command talks to the address it is given, which the tests keep to
namespaces of their own: 127.0.0.1 and ::1, and the addresses of the veth
pairs that join a client and a server namespace to the filter's. Servers print "ready"
once they listen and run until they are stopped.
"""

import errno
import json
import os
import resource
import selectors
import socket
import socketserver
import ssl
import struct
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def family_of(address):
    return socket.AF_INET6 if ":" in address else socket.AF_INET


def ready():
    print("ready", flush=True)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        """"/" answers "ok"; "/bytes/N" answers N zero bytes."""
        if getattr(self.server, "tells_hosts", False):
            print("served", self.headers.get("Host"), flush=True)
        size = int(self.path[len("/bytes/"):]) if self.path.startswith("/bytes/") else None
        self.send_response(200)
        self.send_header("Content-Length", str(2 if size is None else size))
        self.end_headers()
        if size is None:
            self.wfile.write(b"ok")
            return
        chunk = b"\0" * 65536
        while size > 0:
            part = chunk[: min(size, len(chunk))]
            self.wfile.write(part)
            size -= len(part)

    def log_message(self, *args):
        pass


def http_server(address, port, tell=""):
    """`tell` "hosts": prints "served HOST" for every request it answers,
    HOST as its Host line gave it."""
    class Server(ThreadingHTTPServer):
        address_family = family_of(address)
        daemon_threads = True
        tells_hosts = tell == "hosts"

    server = Server((address, int(port)), Handler)
    ready()
    server.serve_forever()


def echo_server(address, port):
    class Echo(socketserver.BaseRequestHandler):
        def handle(self):
            while True:
                data = self.request.recv(65536)
                if not data:
                    return
                self.request.sendall(data)

    class Server(socketserver.ThreadingTCPServer):
        address_family = family_of(address)
        allow_reuse_address = True
        daemon_threads = True

    server = Server((address, int(port)), Echo)
    ready()
    server.serve_forever()


def one_at_a_time(address, port):
    """An echo server that serves one connection at a time, to its end (the
    client's close or a reset), as simple servers do."""
    server = socket.socket(family_of(address), socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((address, int(port)))
    server.listen(16)
    ready()
    while True:
        conn, _ = server.accept()
        try:
            while True:
                data = conn.recv(65536)
                if not data:
                    break
                conn.sendall(data)
        except (ConnectionResetError, BrokenPipeError):
            pass
        conn.close()


def first_request(kind, name):
    """The first bytes a client sends: a TLS hello of 2000 bytes, an HTTP
    request, or a DNS query over TCP (HTTPS record for blocked names, else
    an A record)."""
    if kind == "tls":
        return client_hello(name, 2000)
    if kind == "http":
        return ("GET / HTTP/1.1\r\nHost: %s\r\nAccept: */*\r\n\r\n" % name).encode()
    query = dns_query(name, 65 if name.startswith("blocked") else 1)
    return struct.pack(">H", len(query)) + query


def request_client(address, port, kind, name):
    """Sends one first request in segments of at most 1400 bytes; prints
    what came back from an echo server within 3 s."""
    data = first_request(kind, name)
    sock = socket.socket(family_of(address), socket.SOCK_STREAM)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_MAXSEG, 1400)
    sock.settimeout(5)
    try:
        sock.connect((address, int(port)))
        sock.sendall(data)
    except (ConnectionResetError, BrokenPipeError):
        print("reset")
        return
    except socket.timeout:
        print("silent")
        return
    print(outcome_of(sock, len(data)))


def server_holds(port):
    """How many established connections have `port` as their local port,
    once there are none or after 2 s."""
    def count():
        held = 0
        for table in ("/proc/net/tcp", "/proc/net/tcp6"):
            try:
                with open(table) as f:
                    rows = f.read().splitlines()[1:]
            except FileNotFoundError:
                continue
            for row in rows:
                fields = row.split()
                local_port = int(fields[1].rsplit(":", 1)[1], 16)
                if local_port == int(port) and fields[3] == "01":  # ESTABLISHED
                    held += 1
        return held
    end = time.monotonic() + 2.0
    held = count()
    while held and time.monotonic() < end:
        time.sleep(0.05)
        held = count()
    print(held)


def udp_probe(address, port):
    """Sends one datagram over a connected socket; says whether it arrived
    or the sender was told the port is unreachable."""
    family = family_of(address)
    server = socket.socket(family, socket.SOCK_DGRAM)
    server.bind((address, int(port)))
    server.settimeout(1.0)
    client = socket.socket(family, socket.SOCK_DGRAM)
    client.connect((address, int(port)))
    client.settimeout(1.0)
    client.send(b"\xc0quic initial")
    try:
        server.recv(100)
        print("delivered")
        return
    except socket.timeout:
        pass
    try:
        client.send(b"again")
        client.recv(100)
        print("lost")
    except ConnectionRefusedError:
        print("refused")
    except socket.timeout:
        print("lost")


def tls_client(address, port, name, mss):
    """A TLS handshake whose ClientHello goes out in segments of at most
    `mss` bytes."""
    sock = socket.socket(family_of(address), socket.SOCK_STREAM)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_MAXSEG, int(mss))
    sock.settimeout(10)
    sock.connect((address, int(port)))
    context = ssl.create_default_context()
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    try:
        with context.wrap_socket(sock, server_hostname=name):
            print("handshake")
    except ConnectionResetError:
        print("reset")
    except Exception as error:  # anything else is a failure the test shows
        print("error", type(error).__name__, error)


def partial_send(address, port, count):
    """Sends the start of a TLS record that promises 512 bytes, `count`
    bytes in all, then nothing; prints how long the echo took."""
    count = int(count)
    data = bytes([22, 3, 1, 2, 0]) + b"\1" * (count - 5)
    sock = socket.create_connection((address, int(port)), timeout=10)
    start = time.monotonic()
    sock.sendall(data)
    got = b""
    while len(got) < count:
        part = sock.recv(65536)
        if not part:
            break
        got += part
    print("echoed", len(got), "after", round(time.monotonic() - start, 3))


def client_hello(name, size, records=1):
    """A TLS ClientHello naming `name`, padded to `size` bytes in all, its
    handshake cut into `records` records (the first ones short)."""
    def ext(kind, body):
        return struct.pack(">HH", kind, len(body)) + body

    sni = name.encode()
    sni_body = struct.pack(">HBH", len(sni) + 3, 0, len(sni)) + sni
    suites = b"".join(struct.pack(">H", 0x1301 + i) for i in range(16))
    head = b"\x03\x03" + bytes(range(32)) + b"\x20" + bytes(32) + struct.pack(">H", len(suites)) + suites + b"\x01\x00"
    extensions = ext(0x0A0A, b"") + ext(0, sni_body) + ext(10, b"\x00\x02\x00\x1d") + ext(43, b"\x02\x03\x04")

    def build(exts):
        body = head + struct.pack(">H", len(exts)) + exts
        return b"\x01" + len(body).to_bytes(3, "big") + body

    handshake = build(extensions)
    overhead = 5 * records + 4  # record headers and the padding extension's own header
    if len(handshake) + overhead < size:
        handshake = build(extensions + ext(21, bytes(size - len(handshake) - overhead)))
    cuts = [0] + [40 * i for i in range(1, records)] + [len(handshake)]
    out = b""
    for start, end in zip(cuts, cuts[1:]):
        out += b"\x16\x03\x01" + struct.pack(">H", end - start) + handshake[start:end]
    return out


def hello_records(name, size, record_size=16384):
    """A ClientHello naming `name`, padded to about `size` bytes, its
    handshake in records of at most `record_size` bytes."""
    whole = client_hello(name, size)
    handshake = whole[5:]
    out = b""
    for start in range(0, len(handshake), record_size):
        part = handshake[start:start + record_size]
        out += b"\x16\x03\x01" + struct.pack(">H", len(part)) + part
    return out


def long_hello(name, size, version=0x0303):
    """A ClientHello naming `name` of about `size` bytes (past what one
    padding extension holds: cipher suites fill half), legacy version
    `version` in its record and itself, in records of 16 KiB."""
    def ext(kind, body):
        return struct.pack(">HH", kind, len(body)) + body

    sni = name.encode()
    exts = ext(0, struct.pack(">HBH", len(sni) + 3, 0, len(sni)) + sni) + ext(43, b"\x02\x03\x04")
    if size > 1000:
        exts += ext(21, bytes(size // 2))
    suites = b"\x13\x01" * max(1, size // 4 if size > 1000 else 16)
    body = struct.pack(">H", version) + bytes(32) + b"\x20" + bytes(32) + struct.pack(">H", len(suites)) + suites
    body += b"\x01\x00" + struct.pack(">H", len(exts)) + exts
    handshake = b"\x01" + len(body).to_bytes(3, "big") + body
    out = b""
    for start in range(0, len(handshake), 16384):
        part = handshake[start:start + 16384]
        out += struct.pack(">BHH", 22, version, len(part)) + part
    return out


def step_bytes(step):
    """The bytes of one step of `echo-steps`: parts joined by "+", each
    "hello:NAME[:SIZE]", "longhello:NAME:SIZE[:VERSION]" (VERSION in hex,
    in the record and the hello), "empty" (an empty handshake record), "ccs"
    (ChangeCipherSpec), "alert" (a user_canceled warning), "appdata" (an
    encrypted-looking record),
    "dnslen:NAME:TYPE" (a TCP DNS query's two length bytes),
    "dnsmsg:NAME:TYPE" (the query without them), "dns:NAME:TYPE" (both), or
    "raw:TEXT" with Python escapes, taking the rest of the step."""
    out = b""
    while step:
        if step.startswith("raw:"):
            return out + step[4:].encode("latin-1").decode("unicode_escape").encode("latin-1")
        part, _, step = step.partition("+")
        kind, _, rest = part.partition(":")
        if kind == "hello":
            name, _, size = rest.partition(":")
            out += hello_records(name, int(size or 2000))
        elif kind == "longhello":
            name, size, version = (rest.split(":") + ["0303"])[:3]
            out += long_hello(name, int(size), int(version, 16))
        elif kind == "alert":
            out += b"\x15\x03\x03\x00\x02\x01\x5a"
        elif kind == "empty":
            out += b"\x16\x03\x01\x00\x00"
        elif kind == "ccs":
            out += b"\x14\x03\x03\x00\x01\x01"
        elif kind == "appdata":
            out += b"\x17\x03\x03\x00\x20" + bytes(range(32))
        elif kind in ("dnslen", "dnsmsg", "dns"):
            name, _, qtype = rest.partition(":")
            query = dns_query(name, int(qtype))
            length = struct.pack(">H", len(query))
            out += {"dnslen": length, "dnsmsg": query, "dns": length + query}[kind]
        else:
            raise ValueError("unknown step " + part)
    return out


def echo_steps(address, port, *steps):
    """Sends each step in a write of its own to an echo server and waits
    for its echo before the next, so that each goes out in its own
    segments after the server has answered the one before; prints
    "answered" when all came back, else what became of the first step that
    did not and its number."""
    sock = socket.socket(family_of(address), socket.SOCK_STREAM)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    sock.settimeout(5)
    sock.connect((address, int(port)))
    for number, step in enumerate(steps, 1):
        data = step_bytes(step)
        try:
            sock.sendall(data)
        except (ConnectionResetError, BrokenPipeError):
            print("reset at %d" % number)
            return
        outcome = outcome_of(sock, len(data))
        if outcome != "answered":
            print("%s at %d" % (outcome, number))
            return
    print("answered")


def read_response(sock):
    """Reads one HTTP/1.1 response with a Content-Length; its status."""
    data = b""
    while b"\r\n\r\n" not in data:
        part = sock.recv(65536)
        if not part:
            raise EOFError
        data += part
    head, _, body = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value)
    while len(body) < length:
        part = sock.recv(65536)
        if not part:
            raise EOFError
        body += part
    return int(head.split(b" ")[1])


def http_requests(address, port, *requests):
    """Sends requests one after another on one connection (Python escapes
    in each), each once the answer to the one before has come; prints
    "answered" and the statuses, or the statuses so far and what became of
    the first request that got no answer, with its number. Segments carry
    at most 1400 bytes."""
    sock = socket.socket(family_of(address), socket.SOCK_STREAM)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_MAXSEG, 1400)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    sock.settimeout(3)
    sock.connect((address, int(port)))
    statuses = []
    for number, request in enumerate(requests, 1):
        try:
            sock.sendall(request.encode("latin-1").decode("unicode_escape").encode("latin-1"))
            statuses.append(str(read_response(sock)))
            continue
        except (ConnectionResetError, BrokenPipeError):
            outcome = "reset"
        except EOFError:
            outcome = "closed"
        except socket.timeout:
            outcome = "silent"
        print("".join(s + ", " for s in statuses) + "%s at %d" % (outcome, number))
        return
    print("answered " + " ".join(statuses))


def outcome_of(sock, length, timeout=3.0):
    """What became of `length` bytes sent to an echo server: "answered"
    once they all came back (the filter passes segments before it decides,
    so some may come back before a reset)."""
    sock.settimeout(timeout)
    got = 0
    try:
        while got < length:
            data = sock.recv(65536)
            if not data:
                return "closed"
            got += len(data)
        return "answered"
    except ConnectionResetError:
        return "reset"
    except socket.timeout:
        return "silent"


def hello_client(address, port, name, size, mss, pieces="1", seconds="0", records="1", silent_before="0"):
    """Sends a ClientHello in segments of at most `mss` bytes, in `pieces`
    writes spread over `seconds`, after `silent_before` quiet seconds
    while other connections carry traffic; prints what came back."""
    hello = client_hello(name, int(size), int(records))
    sock = socket.socket(family_of(address), socket.SOCK_STREAM)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_MAXSEG, int(mss))
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    sock.settimeout(10)
    sock.connect((address, int(port)))
    quiet = float(silent_before)
    if quiet > 0:
        end = time.monotonic() + quiet
        while time.monotonic() < end:  # other traffic meanwhile, through the queue
            other = socket.create_connection((address, int(port)), timeout=5)
            other.sendall(b"background " * 10)
            other.recv(100)
            other.close()
            time.sleep(0.2)
    pieces = int(pieces)
    step = -(-len(hello) // pieces)
    try:
        for i in range(pieces):
            sock.sendall(hello[i * step:(i + 1) * step])
            if i + 1 < pieces:
                time.sleep(float(seconds) / pieces)
    except (ConnectionResetError, BrokenPipeError):
        print("reset")
        return
    print(outcome_of(sock, len(hello)))


def hello_in_halves(address, port, name, go_file):
    """Sends the first half of a ClientHello naming `name` (2000 bytes),
    prints "half sent", and once `go_file` exists the rest; prints what
    came back."""
    hello = client_hello(name, 2000)
    sock = socket.create_connection((address, int(port)), timeout=10)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    sock.sendall(hello[:1000])
    print("half sent", flush=True)
    end = time.monotonic() + 20
    while not os.path.exists(go_file) and time.monotonic() < end:
        time.sleep(0.02)
    try:
        sock.sendall(hello[1000:])
    except (ConnectionResetError, BrokenPipeError):
        print("reset")
        return
    print(outcome_of(sock, len(hello)))

def abort(sock):
    """Closes with a reset at once, so that the local port is free again."""
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    sock.close()


def same_port(address, port, first, second, how="whole", gap_ms="2"):
    """Two connections from one local port, the second `gap_ms` after the
    first ends with a reset: a hello naming `first` ("whole": sent whole,
    and what became of it; "tfo-half": its first half as data on a Fast
    Open SYN, then the connection is given up), then a hello naming
    `second`; prints what became of each."""
    family = family_of(address)
    hellos = [client_hello(first, 2000), client_hello(second, 2000)]
    probe = socket.socket(family, socket.SOCK_STREAM)
    probe.bind((address, 0))
    local_port = probe.getsockname()[1]
    probe.close()
    outcomes = []
    for i, hello in enumerate(hellos):
        sock = socket.socket(family, socket.SOCK_STREAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sock.bind((address, local_port))
        if i == 0 and how == "tfo-half":
            # Data on the SYN without a cookie; the call returns once the
            # connection is open.
            sock.setsockopt(socket.IPPROTO_TCP, 30, 1)  # TCP_FASTOPEN_NO_COOKIE
            sock.sendto(hello[:1000], socket.MSG_FASTOPEN, (address, int(port)))
            outcomes.append("given up")
            abort(sock)
            time.sleep(float(gap_ms) / 1000)
            continue
        sock.settimeout(5)
        try:
            sock.connect((address, int(port)))
            sock.sendall(hello)
            outcomes.append(outcome_of(sock, len(hello)))
        except (ConnectionResetError, BrokenPipeError):
            outcomes.append("reset")
        abort(sock)
        time.sleep(float(gap_ms) / 1000)
    print("%s %s, %s %s" % (first, outcomes[0], second, outcomes[1]))


def reconnect_race(address, port, kind, rounds="20", gap_ms="1", local=""):
    """Rounds of two connections from one local port: the first opens with
    a SYN of `kind` (tfo: data on a Fast Open SYN; ipopts: IPv4 options;
    rthdr: an IPv6 routing header, segment routing with no segment left)
    and is given up at once; `gap_ms` later the second opens with a plain
    SYN and sends a hello naming blocked.test. Prints how often the hello
    came back whole from the echo server ("served"), was reset, or neither
    (the two SYNs met on their way, or the second connect failed). From
    `local` when given, else from `address` itself."""
    family = family_of(address)
    local = local or address
    served = reset = other = 0
    hello = client_hello("blocked.test", 2000)
    for _ in range(int(rounds)):
        probe = socket.socket(family, socket.SOCK_STREAM)
        probe.bind((local, 0))
        local_port = probe.getsockname()[1]
        probe.close()
        first = socket.socket(family, socket.SOCK_STREAM)
        first.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        first.bind((local, local_port))
        first.setblocking(False)
        if kind == "tfo":
            first.setsockopt(socket.IPPROTO_TCP, 30, 1)  # TCP_FASTOPEN_NO_COOKIE
            try:
                first.sendto(client_hello("allowed.test", 2000)[:100], socket.MSG_FASTOPEN, (address, int(port)))
            except BlockingIOError:
                pass
        else:
            if kind == "ipopts":
                first.setsockopt(socket.IPPROTO_IP, socket.IP_OPTIONS, bytes([1, 1, 1, 0]))
            elif kind == "rthdr":
                segment = socket.inet_pton(socket.AF_INET6, address)
                first.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_RTHDR,
                                 struct.pack("!BBBBBBH", 0, 2, 4, 0, 0, 0, 0) + segment)
            first.connect_ex((address, int(port)))
        abort(first)
        if float(gap_ms) > 0:
            time.sleep(float(gap_ms) / 1000)
        second = socket.socket(family, socket.SOCK_STREAM)
        second.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        second.bind((local, local_port))
        second.settimeout(3)
        try:
            second.connect((address, int(port)))
            second.sendall(hello)
            outcome = outcome_of(second, len(hello))
        except (ConnectionResetError, BrokenPipeError):
            outcome = "reset"
        except OSError:
            outcome = "failed"
        abort(second)
        if outcome == "answered":
            served += 1
        elif outcome == "reset":
            reset += 1
        else:
            other += 1
    print("served %d, reset %d, neither %d" % (served, reset, other))


def urgent_client(address, port, kind, name, where):
    """Sends a first request (`kind` tls or http) with one urgent byte
    (MSG_OOB) `inside` its name or `before` it; the server's stack takes
    that byte out of the stream. Prints what an echo server sent back."""
    data = first_request(kind, name)
    sock = socket.socket(family_of(address), socket.SOCK_STREAM)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    sock.settimeout(5)
    sock.connect((address, int(port)))
    cut = data.index(name.encode()) + len(name) - 1 if where == "inside" else 0
    try:
        if cut:
            sock.send(data[:cut])
            time.sleep(0.01)
        sock.send(b"X", socket.MSG_OOB)
        time.sleep(0.01)
        sock.sendall(data[cut:])
    except (ConnectionResetError, BrokenPipeError):
        print("reset")
        return
    print(outcome_of(sock, len(data)))


def many_hellos(address, port, count, checks):
    """Opens `count` connections that each send the first half of a hello
    (every other one naming blocked.test) and wait; meanwhile `checks`
    fresh connections per name send whole hellos; then the halves are
    finished. Prints the outcome counts of each group."""
    count, checks = int(count), int(checks)
    resource.setrlimit(resource.RLIMIT_NOFILE, (count + 1000, count + 1000))
    names = ["blocked.test" if i % 2 else "allowed.test" for i in range(count)]
    hellos = {n: client_hello(n, 2000) for n in ("allowed.test", "blocked.test")}
    socks = []
    for n in names:
        s = socket.create_connection((address, int(port)), timeout=10)
        s.sendall(hellos[n][:1000])
        socks.append(s)
    results = {}

    def note(group, outcome):
        results.setdefault(group, {}).setdefault(outcome, 0)
        results[group][outcome] += 1

    for n in ("allowed.test", "blocked.test"):
        for _ in range(checks):
            s = socket.create_connection((address, int(port)), timeout=10)
            try:
                s.sendall(hellos[n])
                note("fresh " + n, outcome_of(s, len(hellos[n])))
            except ConnectionResetError:
                note("fresh " + n, "reset")
            s.close()
    for s, n in zip(socks, names):
        try:
            s.sendall(hellos[n][1000:])
        except (ConnectionResetError, BrokenPipeError):
            pass
    for s, n in zip(socks, names):
        note("flood " + n, outcome_of(s, len(hellos[n]), timeout=10))
        s.close()
    print(json.dumps(results, sort_keys=True))


def hold_hellos(address, port, count, size, seconds):
    """Opens `count` connections that each send all but the last 100 bytes
    of a `size`-byte hello for allowed.test, prints "holding", waits
    `seconds`, then finishes every hello and prints how they fared."""
    hello = client_hello("allowed.test", int(size))
    socks = []
    for _ in range(int(count)):
        s = socket.create_connection((address, int(port)), timeout=10)
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        try:
            s.sendall(hello[:-100])
        except (ConnectionResetError, BrokenPipeError):
            pass
        socks.append(s)
    time.sleep(0.5)  # every held segment has reached the filter
    print("holding", flush=True)
    time.sleep(float(seconds))
    results = {}
    for s in socks:
        try:
            s.sendall(hello[-100:])
            outcome = outcome_of(s, len(hello))
        except (ConnectionResetError, BrokenPipeError):
            outcome = "reset"
        results[outcome] = results.get(outcome, 0) + 1
        s.close()
    print(json.dumps(results, sort_keys=True), flush=True)


def hold_connections(address, port, count, kind, seconds):
    """Opens `count` connections and holds them for `seconds`: "idle" ones
    that send nothing, or "allowed" ones that each send a hello for
    allowed.test and one application-data record (all a filter needs to let
    them through) and wait for the echo. Prints "holding" once all are
    open, and how many an allowed one found answered."""
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    wanted = int(count) + 100
    resource.setrlimit(resource.RLIMIT_NOFILE, (wanted if hard == resource.RLIM_INFINITY else min(wanted, hard), hard))
    socks, answered = [], 0
    for _ in range(int(count)):
        try:
            s = socket.create_connection((address, int(port)), timeout=10)
        except OSError:
            continue  # refused: the others are still held
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if kind == "allowed":
            data = client_hello("allowed.test", 600) + b"\x17\x03\x03\x00\x20" + bytes(32)
            try:
                s.sendall(data)
                answered += outcome_of(s, len(data)) == "answered"
            except (ConnectionResetError, BrokenPipeError):
                pass
        socks.append(s)
    time.sleep(0.5)  # every segment has reached the filter
    print("holding", answered if kind == "allowed" else "", flush=True)
    time.sleep(float(seconds))


def syn_flood(address, port, count):
    """Opens `count` connections to `address`:`port` without waiting for
    any, each given up at once (its SYN is on its way by then), as any
    account can. Prints "sent" and how many."""
    sent = 0
    for _ in range(int(count)):
        s = socket.socket(family_of(address), socket.SOCK_STREAM)
        s.setblocking(False)
        if s.connect_ex((address, int(port))) in (0, errno.EINPROGRESS):
            sent += 1
        s.close()
    print("sent", sent, flush=True)


def udp_echo(address, port):
    """Sends every datagram back to where it came from."""
    sock = socket.socket(family_of(address), socket.SOCK_DGRAM)
    sock.bind((address, int(port)))
    ready()
    while True:
        data, peer = sock.recvfrom(65536)
        sock.sendto(data, peer)


def http_outcome(sock):
    """What became of a request to the HTTP server: "answered" once its
    whole answer ("ok") came back."""
    sock.settimeout(3.0)
    data = b""
    try:
        while not (b"\r\n\r\n" in data and data.endswith(b"ok")):
            part = sock.recv(65536)
            if not part:
                return "closed"
            data += part
        return "answered"
    except ConnectionResetError:
        return "reset"
    except socket.timeout:
        return "silent"


def second_request(kind, address, port, name, go_file, second_name=""):
    """One connection that asks twice: first for `name` (a TLS hello to an
    echo server, an HTTP GET with that Host, or a UDP datagram to an echo
    server; `tls-urgent`: the hello with an urgent byte inside the name,
    which the server's stack takes out), then, once `go_file` exists, more
    over the same connection (a TLS application-data record, the same GET
    again, or with Host `second_name` when given, another datagram).
    Prints "first <outcome>" and "second <outcome>"."""
    family = family_of(address)
    if kind == "udp":
        sock = socket.socket(family, socket.SOCK_DGRAM)
        sock.connect((address, int(port)))
        sock.settimeout(2.0)

        def ask(data, urgent=False):
            try:
                sock.send(data)
                sock.recv(65536)
                return "answered"
            except (ConnectionRefusedError, PermissionError):
                return "refused"
            except socket.timeout:
                return "silent"

        first, later = b"\xc0quic initial", b"\x40quic short"
    else:
        sock = socket.create_connection((address, int(port)), timeout=5)
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if kind != "http":
            first = client_hello(name, 2000)
            later = b"\x17\x03\x03\x00\x20" + bytes(32)
        else:
            first = ("GET / HTTP/1.1\r\nHost: %s\r\n\r\n" % name).encode()
            later = ("GET / HTTP/1.1\r\nHost: %s\r\n\r\n" % (second_name or name)).encode()

        def ask(data, urgent=False):
            try:
                if urgent:
                    cut = data.index(name.encode()) + len(name) - 1
                    sock.send(data[:cut])
                    time.sleep(0.01)
                    sock.send(b"X", socket.MSG_OOB)
                    time.sleep(0.01)
                    sock.sendall(data[cut:])
                else:
                    sock.sendall(data)
            except (ConnectionResetError, BrokenPipeError):
                return "reset"
            return http_outcome(sock) if kind == "http" else outcome_of(sock, len(data))

    print("first", ask(first, kind == "tls-urgent"), flush=True)
    end = time.monotonic() + 10
    while not os.path.exists(go_file) and time.monotonic() < end:
        time.sleep(0.02)
    print("second", ask(later), flush=True)


def echo_many(address, port):
    """An echo server for thousands of connections at once."""
    server = socket.socket(family_of(address), socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((address, int(port)))
    server.listen(8192)
    server.setblocking(False)
    resource.setrlimit(resource.RLIMIT_NOFILE, (20000, 20000))
    selector = selectors.DefaultSelector()
    selector.register(server, selectors.EVENT_READ)
    ready()
    while True:
        for key, _ in selector.select():
            if key.fileobj is server:
                try:
                    while True:
                        conn, _ = server.accept()
                        conn.setblocking(False)
                        selector.register(conn, selectors.EVENT_READ)
                except BlockingIOError:
                    pass
                continue
            conn = key.fileobj
            try:
                data = conn.recv(65536)
            except (ConnectionResetError, BlockingIOError):
                data = b""
            if data:
                try:
                    conn.sendall(data)
                    continue
                except (BlockingIOError, ConnectionResetError, BrokenPipeError):
                    pass
            selector.unregister(conn)
            conn.close()


def dns_query(name, qtype):
    return struct.pack(">HHHHHH", os.getpid() & 0xFFFF, 0x0100, 1, 0, 0, 0) + b"".join(
        bytes([len(label)]) + label.encode() for label in name.split(".")) + b"\x00" + struct.pack(">HH", int(qtype), 1)


def dns_server(address, port):
    """Answers every query with an empty answer that echoes its question."""
    sock = socket.socket(family_of(address), socket.SOCK_DGRAM)
    sock.bind((address, int(port)))
    ready()
    while True:
        data, peer = sock.recvfrom(4096)
        if len(data) >= 12:
            sock.sendto(data[:2] + b"\x81\x80" + data[4:], peer)


def dns_ask(address, name, qtype, local_port="0"):
    """Asks one question over UDP from a connected socket (from
    `local_port` when given), as resolvers do; prints "answered", "refused"
    (the sender was told at once that nobody answers, or a local rule
    rejected the query as it was sent) or "no answer"
    (nothing within 2 s)."""
    sock = socket.socket(family_of(address), socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind((address, int(local_port)))
    sock.settimeout(2.0)
    sock.connect((address, 53))
    try:
        sock.send(dns_query(name, qtype))
    except PermissionError:  # a local rule rejected it on its way out
        print("refused")
        return
    try:
        sock.recv(4096)
        print("answered")
    except ConnectionRefusedError:
        print("refused")
    except socket.timeout:
        print("no answer")


def internet_checksum(data):
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


def spoof_segment(source, destination, port, host, source_port):
    """Sends one TCP data segment, an HTTP request for `host`, from
    `source`, an address this namespace does not own, through a raw
    socket: a connection made up by a host that another one routes."""
    family = family_of(destination)
    src = socket.inet_pton(family, source)
    dst = socket.inet_pton(family, destination)
    payload = ("GET / HTTP/1.1\r\nHost: %s\r\n\r\n" % host).encode()
    # PSH and ACK, numbers of the sender's choosing.
    tcp = struct.pack("!HHIIBBHHH", int(source_port), int(port), 0x10000, 0x20000, 5 << 4, 0x18, 65535, 0, 0)
    tcp += payload
    if family == socket.AF_INET:
        pseudo = src + dst + struct.pack("!BBH", 0, 6, len(tcp))
    else:
        pseudo = src + dst + struct.pack("!I3xB", len(tcp), 6)
    tcp = tcp[:16] + struct.pack("!H", internet_checksum(pseudo + tcp)) + tcp[18:]
    if family == socket.AF_INET:
        header = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(tcp), 0, 0x4000, 64, 6, 0, src, dst)
        header = header[:10] + struct.pack("!H", internet_checksum(header)) + header[12:]
    else:
        header = struct.pack("!IHBB16s16s", 6 << 28, len(tcp), 6, 64, src, dst)
    sock = socket.socket(family, socket.SOCK_RAW, socket.IPPROTO_RAW)
    sock.sendto(header + tcp, (destination, 0))
    print("sent")


def raw_segment(source, destination, sport, dport, seq, ack, flags, payload=b"", bad_checksum=False,
                extension_headers=0, ttl=64):
    """One TCP segment as bytes for a raw socket, its IP header made here
    (`ttl`: its time to live, or hop limit)."""
    family = family_of(destination)
    src = socket.inet_pton(family, source)
    dst = socket.inet_pton(family, destination)
    tcp = struct.pack("!HHIIBBHHH", sport, dport, seq & 0xFFFFFFFF, ack & 0xFFFFFFFF, 5 << 4, flags, 65535, 0, 0)
    tcp += payload
    if family == socket.AF_INET:
        pseudo = src + dst + struct.pack("!BBH", 0, 6, len(tcp))
    else:
        pseudo = src + dst + struct.pack("!I3xB", len(tcp), 6)
    checksum = internet_checksum(pseudo + tcp) ^ (0x5A5A if bad_checksum else 0)
    tcp = tcp[:16] + struct.pack("!H", checksum) + tcp[18:]
    if family == socket.AF_INET:
        header = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(tcp), 0, 0x4000, ttl, 6, 0, src, dst)
        return header[:10] + struct.pack("!H", internet_checksum(header)) + header[12:] + tcp
    # Destination-options headers of 8 bytes each (a PadN option), the
    # last one naming TCP.
    extensions = b"".join(bytes([6 if i + 1 == extension_headers else 60, 0, 1, 4, 0, 0, 0, 0])
                          for i in range(extension_headers))
    first = 60 if extension_headers else 6
    return struct.pack("!IHBB16s16s", 6 << 28, len(extensions) + len(tcp), first, ttl, src, dst) + extensions + tcp


FIN, SYN, RST, PSH, ACK = 0x01, 0x02, 0x04, 0x08, 0x10


def made_up_sources(network, first, count, destination, port):
    """Opens a connection from each of `count` addresses that this
    namespace makes up, `network`.`first` on (an IPv4 /24), as a host that
    another one routes can: a SYN carrying the first 300 bytes of a hello
    naming allowed.test, sent through a raw socket. The answers go to no
    one, so each stays a connection the filter reads. Prints "sent" and
    how many."""
    hello = client_hello("allowed.test", 600)[:300]
    sock = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_RAW)
    sent = 0
    for host in range(int(first), int(first) + int(count)):
        source = "%s.%d" % (network, host)
        sock.sendto(raw_segment(source, destination, 40000 + host, int(port), 1000 * host, 0, SYN, hello),
                    (destination, 0))
        sent += 1
    print("sent", sent, flush=True)


def raw_flow(source, destination, port, plan, lost_ttl="3", go_file=""):
    """A TCP connection made by hand from `source`, as a host that this
    machine routes can make one, its segments chosen by `plan`:
      in-order      an allowed hello, sent as any client sends it;
      overlap       a decoy naming allowed.test out of order, then bytes
                    over it naming blocked.test (the server keeps the
                    later copy), then the gap before them;
      syn-decoy     an allowed hello as data on the SYN (thrown away by a
                    server without Fast Open), then a blocked one;
      bad-checksum  an allowed hello with a wrong checksum, then a blocked one;
      fin-psh       a blocked HTTP request with FIN and PSH but no ACK;
      ext-headers   a segment without data behind nine IPv6 extension
                    headers, then a blocked hello;
      lost-tls13    a TLS 1.3 hello naming allowed.test (with a P-256 key
                    share, which the server takes) sent with a time to
                    live of `lost_ttl` (3 from a routed host, 2 from this
                    machine), which the server's namespace drops as a
                    router further on would, then the same hello naming
                    blocked.test over the same numbers (with `go_file`,
                    "lost" is printed once the first is lost, and the
                    second waits until the file exists: a block may
                    start in between; so for the plans down to
                    lost-forged);
      lost-tls12    the same with hellos that offer only TLS 1.2;
      lost-next-first  the TLS 1.3 hello lost so, then at once the
                    client's next record (application data), then the
                    hello naming blocked.test over the first one's numbers;
      lost-noproto  bytes of no protocol lost so, then the TLS 1.3 hello
                    naming blocked.test over their numbers;
      lost-second   a TLS 1.3 hello with an X25519 key share (the server
                    asks for a retry), then a second hello naming
                    allowed.test lost so, at once the client's next record,
                    then the second hello naming blocked.test over its
                    numbers;
      lost-forged   as lost-tls12, and between the two hellos a made-up
                    answer of the server's (a ServerHello acknowledging the
                    hello) sent from this side straight to the router
                    (`source`'s gateway, the address ending in 1), as a
                    routed host can send one;
      reset-data    a blocked hello's record header, a reset carrying a
                    byte whose number is not the server's next byte (the
                    server does not take it), then the rest of the hello;
      syn-mid       a blocked hello's record header, a SYN of the open
                    connection with another number, then the rest;
      reset-syn-mid the same with a reset before the SYN and another
                    after it, both lost on the way as above (connection
                    tracking sees them, the server does not).
    Prints "answered" when the echo server sent data back, else "reset"
    when a reset came, else "silent"."""
    import random
    import subprocess
    family = family_of(destination)
    port = int(port)
    sport = random.randint(30000, 60000)
    tool = "/usr/sbin/iptables" if family == socket.AF_INET else "/usr/sbin/ip6tables"
    # The kernel here has no socket for the connection and would reset it.
    # (Its own resets go out with another time to live.)
    own = ["-m", "ttl", "--ttl-eq", "64"] if family == socket.AF_INET else ["-m", "hl", "--hl-eq", "64"]
    # Before connection tracking, which would take them for the end of
    # the connection.
    subprocess.run([tool, "-t", "raw", "-A", "OUTPUT", "-p", "tcp", "--sport", str(sport), "--tcp-flags", "RST", "RST"] +
                   own + ["-j", "DROP"], check=True)
    decoy, real = client_hello("allowed.test", 600), client_hello("blocked.test", 600)
    send_sock = socket.socket(family, socket.SOCK_RAW, socket.IPPROTO_RAW)
    listen = socket.socket(socket.AF_PACKET, socket.SOCK_DGRAM, socket.htons(0x0003))
    listen.settimeout(0.1)
    wanted = socket.inet_pton(family, destination)
    isn = random.randint(0, 0xFFFFFFFF)

    def send(offset, flags, payload=b"", **extra):
        segment = raw_segment(source, destination, sport, port, isn + 1 + offset, peer[0], flags, payload, **extra)
        send_sock.sendto(segment, (destination, 0))
        time.sleep(0.05)

    def receive(seconds):
        """(flags, payload) of each segment from the server to us."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            try:
                data, where = listen.recvfrom(65535)
            except socket.timeout:
                continue
            if where[2] == socket.PACKET_OUTGOING:
                continue
            if family == socket.AF_INET and data[0] >> 4 == 4 and data[9] == 6 and data[12:16] == wanted:
                tcp = data[(data[0] & 15) * 4:struct.unpack("!H", data[2:4])[0]]
            elif family == socket.AF_INET6 and data[0] >> 4 == 6 and data[6] == 6 and data[8:24] == wanted:
                tcp = data[40:40 + struct.unpack("!H", data[4:6])[0]]
            else:
                continue
            if struct.unpack("!H", tcp[2:4])[0] != sport:
                continue
            yield tcp

    peer = [0]
    syn_data = decoy if plan == "syn-decoy" else b""
    for _ in range(3):  # a fresh path may lose the first SYN
        send_sock.sendto(raw_segment(source, destination, sport, port, isn, 0, SYN, syn_data), (destination, 0))
        for tcp in receive(1.0):
            if tcp[13] & (SYN | ACK) == SYN | ACK:
                peer[0] = struct.unpack("!I", tcp[4:8])[0] + 1
                break
        if peer[0]:
            break
    if not peer[0]:
        print("no handshake")
        return
    send(0, ACK)
    if plan == "in-order":
        send(0, ACK | PSH, decoy)
    elif plan == "overlap":
        send(8, ACK | PSH, decoy[8:400])
        send(8, ACK | PSH, real[8:])
        send(0, ACK | PSH, real[:8])
    elif plan == "syn-decoy":
        send(0, ACK | PSH, real)
    elif plan == "bad-checksum":
        send(0, ACK | PSH, decoy, bad_checksum=True)
        send(0, ACK | PSH, real)
    elif plan == "fin-psh":
        send(0, FIN | PSH, b"GET / HTTP/1.1\r\nHost: blocked.test\r\n\r\n")
    elif plan == "ext-headers":
        send(0, ACK, extension_headers=9)
        send(0, ACK | PSH, real)
    elif plan in ("lost-tls13", "lost-tls12", "lost-next-first", "lost-noproto", "lost-forged"):
        make = tls12_hello if plan in ("lost-tls12", "lost-forged") else retry_hello
        judged, other = make("allowed.test", "p256"), make("blocked.test", "p256")
        if plan == "lost-noproto":
            judged = b"x" * len(other)
        send(0, ACK | PSH, judged, ttl=int(lost_ttl))
        if plan == "lost-next-first":
            send(len(judged), ACK | PSH, application_data([40]))
        if plan == "lost-forged":
            forge_answer(source, destination, port, sport, peer[0], isn + 1 + len(judged))
        time.sleep(0.3)
        if go_file:
            print("lost", flush=True)
            end = time.monotonic() + 10
            while not os.path.exists(go_file) and time.monotonic() < end:
                time.sleep(0.02)
        # What came back so far (the made-up answer, routed on to us) is
        # no answer to what follows.
        for _ in receive(0.2):
            pass
        send(0, ACK | PSH, other)
    elif plan == "lost-second":
        first = retry_hello("allowed.test", "x25519")
        send(0, ACK | PSH, first)
        # The retry request comes back: acknowledged from here on, so that
        # the server does not send it again.
        for tcp in receive(0.5):
            length = len(tcp) - (tcp[12] >> 4) * 4
            if length:
                peer[0] = (struct.unpack("!I", tcp[4:8])[0] + length) & 0xFFFFFFFF
        judged, other = retry_hello("allowed.test", "p256"), retry_hello("blocked.test", "p256")
        send(len(first), ACK | PSH, judged, ttl=int(lost_ttl))
        send(len(first) + len(judged), ACK | PSH, application_data([40]))
        time.sleep(0.3)
        for _ in receive(0.2):  # the retry request is no answer to what follows
            pass
        send(len(first), ACK | PSH, other)
    elif plan in ("reset-data", "syn-mid", "reset-syn-mid"):
        real = retry_hello("blocked.test", "p256")
        send(0, ACK | PSH, real[:5])
        if plan == "reset-data":
            send(300, RST | ACK, b"x", ttl=65)
        else:
            if plan == "reset-syn-mid":
                send(5, RST | ACK, ttl=int(lost_ttl))
            send_sock.sendto(raw_segment(source, destination, sport, port, isn + 5, 0, SYN), (destination, 0))
            time.sleep(0.05)
            if plan == "reset-syn-mid":
                send(5, RST | ACK, ttl=int(lost_ttl))
        send(5, ACK | PSH, real[5:])
    outcome = "silent"
    for tcp in receive(2.0):
        if len(tcp) > (tcp[12] >> 4) * 4:
            outcome = "answered"
            break
        if tcp[13] & RST:
            outcome = "reset"
    print(outcome)


def forge_answer(client, server, port, client_port, server_next, client_next):
    """A ServerHello as if from `server` to `client`, acknowledging the
    client's bytes up to `client_next`, sent as a frame straight to the
    client's gateway (the address ending in 1): it comes in on the client's
    side of the router."""
    import subprocess
    family = family_of(server)
    gateway = client.rsplit("." if family == socket.AF_INET else ":", 1)[0] + ("." if family == socket.AF_INET else ":") + "1"
    device = "kfwd-r"
    neighbour = subprocess.run(["/usr/sbin/ip", "neigh", "show", gateway, "dev", device], capture_output=True,
                               text=True).stdout.split()
    mac = bytes.fromhex(neighbour[neighbour.index("lladdr") + 1].replace(":", ""))
    answer = b"\x16\x03\x03\x00\x5a\x02\x00\x00\x56\x03\x03" + b"\x33" * 32
    answer += b"\x11" * (95 - len(answer))
    segment = raw_segment(server, client, int(port), client_port, server_next, client_next, ACK | PSH, answer)
    proto = 0x0800 if family == socket.AF_INET else 0x86DD
    sock = socket.socket(socket.AF_PACKET, socket.SOCK_DGRAM, socket.htons(proto))
    sock.sendto(segment, (device, proto, 0, 0, mac))
    time.sleep(0.05)


def watch_from(source, seconds):
    """Counts the TCP packets from `source` that reach this namespace for
    `seconds`, resets apart from the others."""
    family = family_of(source)
    wanted = socket.inet_pton(family, source)
    sock = socket.socket(socket.AF_PACKET, socket.SOCK_DGRAM, socket.htons(0x0003))  # every protocol
    sock.settimeout(0.1)
    ready()
    resets = others = 0
    end = time.monotonic() + float(seconds)
    while time.monotonic() < end:
        try:
            data, where = sock.recvfrom(65535)
        except socket.timeout:
            continue
        if where[2] == socket.PACKET_OUTGOING:
            continue
        if family == socket.AF_INET and len(data) >= 40 and data[0] >> 4 == 4 and data[9] == 6 and data[12:16] == wanted:
            tcp = data[(data[0] & 15) * 4:]
        elif family == socket.AF_INET6 and len(data) >= 60 and data[0] >> 4 == 6 and data[6] == 6 and data[8:24] == wanted:
            tcp = data[40:]
        else:
            continue
        if tcp[13] & 0x04:
            resets += 1
        else:
            others += 1
    print("resets %d, others %d" % (resets, others))


def frame(message):
    body = json.dumps(message).encode()
    return struct.pack(">I", len(body)) + body


def read_frame(sock):
    def exactly(n):
        data = b""
        while len(data) < n:
            part = sock.recv(n - len(data))
            if not part:
                raise EOFError("the filter closed the connection")
            data += part
        return data

    (length,) = struct.unpack(">I", exactly(4))
    return json.loads(exactly(length))


def greet_filter(socket_path):
    """Connects to the filter's socket and says hello; returns the socket
    and the filter's first answer."""
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.settimeout(5)
    sock.connect(socket_path)
    sock.sendall(frame({"t": "hello", "protocol": "KestrandFilterProtocol", "v": 1}))
    welcome = read_frame(sock)
    return sock, welcome


def push(socket_path, plan_file):
    """Pushes a plan the way the service does, printing the reply values."""
    with open(plan_file) as f:
        plan = f.read()
    sock, welcome = greet_filter(socket_path)
    if welcome.get("t") != "welcome":
        print(json.dumps(welcome))
        return
    sock.sendall(frame({"t": "call", "id": 1, "m": "updateWithPlan:reply:", "args": [plan]}))
    print(json.dumps(read_frame(sock).get("res")))


def subscribe(socket_path, seconds):
    """Subscribes to drops as whoever runs it and prints each event's
    host and source on a line of its own, for `seconds`."""
    sock, welcome = greet_filter(socket_path)
    if welcome.get("t") != "welcome":
        print(json.dumps(welcome), flush=True)
        return
    sock.sendall(frame({"t": "call", "id": 1, "m": "subscribeWithReply:", "args": []}))
    end = time.monotonic() + float(seconds)
    while time.monotonic() < end:
        sock.settimeout(max(end - time.monotonic(), 0.01))
        try:
            message = read_frame(sock)
        except socket.timeout:
            break
        if message.get("t") == "reply" and message.get("id") == 1:
            print("subscribed", flush=True)
        elif message.get("t") == "event" and message.get("m") == "didBlockWithEvent:":
            event = json.loads(message["args"][0])
            print("drop %s from %s" % (event.get("host"), event.get("sourceID")), flush=True)


def tls_server(address, port, certificate, key, answers="none"):
    """A TLS server of OpenSSL 3.0 (through Python's ssl) that takes only
    P-256 for its key exchange, so that a first hello with an X25519 key
    share gets a HelloRetryRequest; prints "asked NAME" for every server
    name its callback is asked for, and serves each connection in a thread
    of its own until the client stops. `answers` "uploads": each request
    of upload-client ("SIZE\\n" and SIZE bytes) is answered "got SIZE\\n"
    once all its bytes are in; otherwise what comes is read and dropped."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, key)
    context.set_ecdh_curve("prime256v1")

    def asked(_connection, name, _context):
        print("asked", name, flush=True)

    context.sni_callback = asked
    listener = socket.socket(family_of(address), socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((address, int(port)))
    listener.listen(64)

    def serve(conn):
        conn.settimeout(10)
        try:
            with context.wrap_socket(conn, server_side=True) as tls:
                if answers != "uploads":
                    while tls.recv(4096):
                        pass
                    return
                stream = tls.makefile("rb")
                while True:
                    line = stream.readline()
                    if not line:
                        return
                    size = int(line)
                    while size > 0:
                        part = stream.read(min(size, 65536))
                        if not part:
                            return
                        size -= len(part)
                    tls.sendall(b"got " + line)
        except (OSError, ssl.SSLError, ValueError):
            pass

    ready()
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


P256_POINT = bytes.fromhex(
    "046b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296"
    "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5")
HELLO_RETRY_RANDOM = bytes.fromhex("cf21ad74e59a6111be1d8c021e65b891c2a211167abb8c5e079e09e2c8a8339c")


def retry_hello(name, share, early_data=False):
    """A TLS 1.3 ClientHello naming `name` with one key share: "x25519"
    (which a P-256-only server answers with a HelloRetryRequest) or "p256"
    (the base point, which it takes); offering early_data when told."""
    def ext(kind, body):
        return struct.pack(">HH", kind, len(body)) + body

    sni = name.encode()
    exts = ext(0, struct.pack(">HBH", len(sni) + 3, 0, len(sni)) + sni)
    exts += ext(10, bytes.fromhex("0004001d0017")) + ext(13, bytes.fromhex("000404030804"))
    exts += ext(43, b"\x02\x03\x04") + ext(45, b"\x01\x01")
    if share == "x25519":
        exts += ext(51, struct.pack(">HHH", 36, 0x1d, 32) + bytes(range(1, 33)))
    else:
        exts += ext(51, struct.pack(">HHH", 4 + len(P256_POINT), 0x17, len(P256_POINT)) + P256_POINT)
    if early_data:
        exts += ext(42, b"")
    body = b"\x03\x03" + bytes(32) + b"\x20" + bytes(range(32)) + b"\x00\x02\x13\x01\x01\x00"
    body += struct.pack(">H", len(exts)) + exts
    handshake = b"\x01" + len(body).to_bytes(3, "big") + body
    return b"\x16\x03\x01" + struct.pack(">H", len(handshake)) + handshake


def tls12_hello(name, _share=None):
    """A ClientHello naming `name` that offers only TLS 1.2 (ECDHE with
    ECDSA over P-256, as the test server's key takes)."""
    def ext(kind, body):
        return struct.pack(">HH", kind, len(body)) + body

    sni = name.encode()
    exts = ext(0, struct.pack(">HBH", len(sni) + 3, 0, len(sni)) + sni)
    exts += ext(10, bytes.fromhex("00020017")) + ext(11, b"\x01\x00") + ext(13, bytes.fromhex("00020403"))
    body = b"\x03\x03" + bytes(32) + b"\x00" + b"\x00\x02\xc0\x2b\x01\x00"
    body += struct.pack(">H", len(exts)) + exts
    handshake = b"\x01" + len(body).to_bytes(3, "big") + body
    return b"\x16\x03\x01" + struct.pack(">H", len(handshake)) + handshake


def application_data(sizes):
    return b"".join(b"\x17\x03\x03" + struct.pack(">H", n) + b"\xa5" * n for n in sizes)


# What goes between the two hellos of `retry-client`.
EARLY_DATA = {
    "one-record": [100],
    "at-bound": [16384, 104],
    "past-bound": [16384, 105],
    "one-byte-records": [1] * 300,
}


def tls_answer(sock, timeout=3.0):
    """What a TLS server sent back: "retry" for a HelloRetryRequest,
    "served" for another ServerHello, "alert" or "closed" when it gave up,
    "reset", or "silent"."""
    sock.settimeout(timeout)
    data = b""
    try:
        while len(data) < 5 + 4 + 2 + 32:
            part = sock.recv(65536)
            if not part:
                return "alert" if data.startswith(b"\x15") else "closed"
            data += part
            if data.startswith(b"\x15"):
                return "alert"
    except ConnectionResetError:
        return "reset"
    except socket.timeout:
        return "silent"
    if data[0] != 22 or data[5] != 2:
        return "other"
    return "retry" if data[11:43] == HELLO_RETRY_RANDOM else "served"


def retry_client(address, port, first, second, early):
    """A first hello naming `first` that offers early_data and an X25519
    key share; once the server asks for a retry, early data (EARLY_DATA
    shape `early`) and a second hello naming `second` in one write; prints
    what the server made of the second hello."""
    sock = socket.socket(family_of(address), socket.SOCK_STREAM)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    sock.settimeout(5)
    sock.connect((address, int(port)))
    sock.sendall(retry_hello(first, "x25519", early_data=True))
    answer = tls_answer(sock)
    if answer != "retry":
        print("first hello:", answer)
        return
    try:
        sock.sendall(application_data(EARLY_DATA[early]) + retry_hello(second, "p256"))
    except (ConnectionResetError, BrokenPipeError):
        print("reset")
        return
    print(tls_answer(sock))


def upload_client(address, port, name, megabytes, pause):
    """Over one TLS connection naming `name` (to tls-server answering
    uploads): an upload of `megabytes` MiB, then, `pause` seconds after its
    answer, a short request. Prints the connection's local port, then what
    became of each ("answered", "reset", "closed", "silent"), or "reset"
    alone when the handshake was reset."""
    sock = socket.create_connection((address, int(port)), timeout=10)
    print("port", sock.getsockname()[1], flush=True)
    context = ssl.create_default_context()
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    try:
        tls = context.wrap_socket(sock, server_hostname=name)
    except (ConnectionResetError, BrokenPipeError):
        print("reset")
        return
    except (OSError, ssl.SSLError) as error:
        print("handshake", type(error).__name__)
        return
    stream = tls.makefile("rb")

    def ask(size):
        try:
            tls.sendall(b"%d\n" % size)
            sent = 0
            while sent < size:
                part = min(size - sent, 65536)
                tls.sendall(bytes(part))
                sent += part
            line = stream.readline()
        except (ConnectionResetError, BrokenPipeError):
            return "reset"
        except socket.timeout:
            return "silent"
        except (OSError, ssl.SSLError) as error:
            return type(error).__name__
        if not line:
            return "closed"
        return "answered" if line == b"got %d\n" % size else "other"

    upload = ask(int(float(megabytes) * 1024 * 1024))
    time.sleep(float(pause))
    print("upload", upload + ", then", ask(100), flush=True)


def largest_hello(name):
    """The longest ClientHello OpenSSL takes (131,396 bytes of message:
    cipher suites, compression methods and extensions each as long as
    they can be), offering TLS 1.3, its server name the last extension."""
    def ext(kind, body):
        return struct.pack(">HH", kind, len(body)) + body

    sni = name.encode()
    last = ext(0, struct.pack(">HBH", len(sni) + 3, 0, len(sni)) + sni)
    exts = ext(43, b"\x02\x03\x04") + ext(10, bytes.fromhex("00020017"))
    exts += ext(51, struct.pack(">HHH", 4 + len(P256_POINT), 0x17, len(P256_POINT)) + P256_POINT)
    exts += ext(13, bytes.fromhex("000404030804"))
    exts += ext(21, bytes(65535 - len(exts) - len(last) - 4)) + last
    body = b"\x03\x03" + bytes(32) + b"\x20" + bytes(range(32))
    body += struct.pack(">H", 65534) + b"\x13\x01" * (65534 // 2) + b"\xff" + bytes(255)
    body += struct.pack(">H", len(exts)) + exts
    return b"\x01" + len(body).to_bytes(3, "big") + body


def largest_hello_client(address, port, name, how):
    """Sends the longest hello OpenSSL takes, naming `name` last: "mss100"
    in records of 16 KiB and segments of at most 100 bytes, or "records1"
    in records of one byte each; prints what came back."""
    handshake = largest_hello(name)
    size = 1 if how == "records1" else 16384
    data = b"".join(b"\x16\x03\x01" + struct.pack(">H", len(handshake[at:at + size])) + handshake[at:at + size]
                    for at in range(0, len(handshake), size))
    sock = socket.socket(family_of(address), socket.SOCK_STREAM)
    if how == "mss100":
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_MAXSEG, 100)
    sock.settimeout(20)
    sock.connect((address, int(port)))
    try:
        sock.sendall(data)
    except (ConnectionResetError, BrokenPipeError):
        print("reset")
        return
    print(tls_answer(sock, 10.0))


COMMANDS = {
    "http-server": http_server,
    "echo-server": echo_server,
    "udp-probe": udp_probe,
    "one-at-a-time": one_at_a_time,
    "request-client": request_client,
    "server-holds": server_holds,
    "tls-client": tls_client,
    "hello-client": hello_client,
    "many-hellos": many_hellos,
    "same-port": same_port,
    "reconnect-race": reconnect_race,
    "urgent-client": urgent_client,
    "echo-many": echo_many,
    "hold-hellos": hold_hellos,
    "hold-connections": hold_connections,
    "udp-echo": udp_echo,
    "syn-flood": syn_flood,
    "second-request": second_request,
    "dns-server": dns_server,
    "dns-ask": dns_ask,
    "partial-send": partial_send,
    "push": push,
    "subscribe": subscribe,
    "spoof-segment": spoof_segment,
    "watch-from": watch_from,
    "echo-steps": echo_steps,
    "http-requests": http_requests,
    "raw-flow": raw_flow,
    "made-up-sources": made_up_sources,
    "hello-in-halves": hello_in_halves,
    "tls-server": tls_server,
    "retry-client": retry_client,
    "upload-client": upload_client,
    "largest-hello-client": largest_hello_client,
}

if __name__ == "__main__":
    COMMANDS[sys.argv[1]](*sys.argv[2:])

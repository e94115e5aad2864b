#!/usr/bin/python3
"""Small servers and clients for the filter's network-namespace tests.

Every command talks to the address it is given, which the tests keep to
127.0.0.1 and ::1 inside a namespace of their own. Servers print "ready"
once they listen and run until they are stopped.
"""

import json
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


def http_server(address, port):
    class Server(ThreadingHTTPServer):
        address_family = family_of(address)
        daemon_threads = True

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


def push(socket_path, plan_file):
    """Pushes a plan the way the service does, printing the reply values."""
    with open(plan_file) as f:
        plan = f.read()
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.settimeout(5)
    sock.connect(socket_path)
    sock.sendall(frame({"t": "hello", "protocol": "KestrandFilterProtocol", "v": 1}))
    welcome = read_frame(sock)
    if welcome.get("t") != "welcome":
        print(json.dumps(welcome))
        return
    sock.sendall(frame({"t": "call", "id": 1, "m": "updateWithPlan:reply:", "args": [plan]}))
    print(json.dumps(read_frame(sock).get("res")))


COMMANDS = {
    "http-server": http_server,
    "echo-server": echo_server,
    "udp-probe": udp_probe,
    "tls-client": tls_client,
    "partial-send": partial_send,
    "push": push,
}

if __name__ == "__main__":
    COMMANDS[sys.argv[1]](*sys.argv[2:])

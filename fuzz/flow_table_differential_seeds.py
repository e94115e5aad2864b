#!/usr/bin/env python3
"""Writes the seed scripts of FlowTableDifferentialFuzzer into
fuzz/corpus/FlowTableDifferentialFuzzer/ (the operations are described at
the top of fuzz/FlowTableDifferentialFuzzer.cpp): TLS first flights with
every TLS 1.3 extension that changes what a server reads (early_data,
pre_shared_key, cookie, key_share groups, supported_versions), every record
type, hellos up to OpenSSL's bound, HTTP requests, segments from one byte,
out of order and sent again with other bytes, Fast Open, IP options, and
the same-port reconnect race (a queued SYN, a reset, a plain SYN from the
same port, a blocked hello), and a reset with data between a hello's bytes
that the server does not take; and a block that starts in the middle of
a script, with bytes sent before it that its connections go on from."""
import pathlib
import struct

OUT = pathlib.Path(__file__).resolve().parent / "corpus" / "FlowTableDifferentialFuzzer"

ALL = 0xFFFFFFFF
V6, ROUTED, FAST_OPEN, BLOCK_LATER = 1, 2, 4, 8
PLAIN, WITH_DATA, WITH_OPTIONS, OVER_OPEN = 0, 1, 2, 4

# The P-256 base point: a valid public key for a P-256 key share.
P256_POINT = bytes.fromhex(
    "04"
    "6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296"
    "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5")


# --- the operations ---------------------------------------------------------

def syn(kind=PLAIN, isn=0x10000000, data=b""):
    out = b"\x00" + bytes([kind]) + struct.pack(">I", isn)
    if kind & WITH_DATA:
        out += struct.pack(">H", len(data)) + data
    return out


def resyn():
    return b"\x01"


def stream(data):
    return b"\x02" + struct.pack(">I", len(data))[1:] + data


def send(size, start=0, end=ALL, order=0, before=False):
    return b"\x03" + struct.pack(">IIHB", start, end, size, order | (0x80 if before else 0))


def data(offset, payload, before=False, lost=False):
    """`lost`: through the filter, then lost on the way to the server."""
    how = (1 if before else 0) | (2 if lost else 0)
    return b"\x04" + bytes([how]) + struct.pack(">IH", offset, len(payload)) + payload


def read(count=0):
    return b"\x05" + bytes([count])


def wait(units):
    return b"\x06" + struct.pack(">H", units)


def reset():
    return b"\x07"


def in_records(payload, size, kind=22):
    return b"\x08" + bytes([kind]) + struct.pack(">H", size) + struct.pack(">I", len(payload))[1:] + payload


def reset_with_data(offset, payload, before=False):
    return b"\x09" + bytes([1 if before else 0]) + struct.pack(">IH", offset, len(payload)) + payload


def block():
    """The block of blocked.example comes into force (with BLOCK_LATER)."""
    return b"\x0a"


def script(setup, *ops):
    return bytes([setup]) + b"".join(ops)


# --- TLS ---------------------------------------------------------------------

def ext(kind, body):
    return struct.pack(">HH", kind, len(body)) + body


def share(group):
    key = P256_POINT if group == 0x17 else bytes(range(1, 33))
    return struct.pack(">HH", group, len(key)) + key


def hello(name, shares=(0x1D,), groups=(0x1D, 0x17), versions=(0x0304,), early_data=False, psk=False,
          cookie=None, padding=0, name_last=False, suites=1):
    sni = b""
    if name is not None:
        entry = b"\x00" + struct.pack(">H", len(name)) + name.encode()
        sni = ext(0, struct.pack(">H", len(entry)) + entry)
    exts = b"" if name_last else sni
    exts += ext(10, struct.pack(">H", 2 * len(groups)) + b"".join(struct.pack(">H", g) for g in groups))
    exts += ext(13, bytes.fromhex("000404030804"))
    vs = b"".join(struct.pack(">H", v) for v in versions)
    exts += ext(43, bytes([len(vs)]) + vs)
    exts += ext(45, bytes.fromhex("0101"))
    if shares is not None:
        body = b"".join(share(g) for g in shares)
        exts += ext(51, struct.pack(">H", len(body)) + body)
    if cookie is not None:
        exts += ext(44, struct.pack(">H", len(cookie)) + cookie)
    if early_data:
        exts += ext(42, b"")
    if padding:
        exts += ext(21, bytes(padding))
    if name_last:
        exts += sni
    if psk:  # always last: one made-up ticket and its binder
        identity = struct.pack(">H", 32) + bytes(32) + struct.pack(">I", 0)
        binder = b"\x20" + bytes(32)
        exts += ext(41, struct.pack(">H", len(identity)) + identity + struct.pack(">H", len(binder)) + binder)
    body = struct.pack(">H", 0x0303) + bytes(32) + b"\x20" + bytes(range(32))
    cipher_list = b"\x13\x01" + b"\x13\x02" * (suites - 1)
    body += struct.pack(">H", len(cipher_list)) + cipher_list + b"\x01\x00"
    body += struct.pack(">H", len(exts)) + exts
    return b"\x01" + struct.pack(">I", len(body))[1:] + body


def records(message, size=16384, kind=22, version=0x0301):
    out = b""
    for at in range(0, len(message), size):
        part = message[at:at + size]
        out += struct.pack(">BHH", kind, version, len(part)) + part
    return out


def record(kind, payload):
    return struct.pack(">BHH", kind, 0x0303, len(payload)) + payload


CCS = record(20, b"\x01")
P256_ONLY = dict(shares=(0x17,))
ALLOWED_FIRST = records(hello("allowed.example"))              # X25519: the server asks for a retry
BLOCKED_SECOND = records(hello("blocked.example", **P256_ONLY))
BLOCKED = records(hello("blocked.example", **P256_ONLY))       # read at once, no retry


def biggest_hello():
    """The largest hello a TLS 1.3 server of OpenSSL's reads (its bound is
    131,396 bytes after the header, 254 of them for compression methods that
    TLS 1.3 forbids), the name last: as many cipher suites and extensions as
    their lists hold (64 KiB each)."""
    suites = 32767
    base = hello("blocked.example", **P256_ONLY, padding=1, name_last=True, suites=suites)
    extensions = len(base) - 4 - (2 + 32 + 33 + 2 + 2 * suites + 2 + 2)
    return hello("blocked.example", **P256_ONLY, padding=1 + 65535 - extensions, name_last=True, suites=suites)


# --- HTTP --------------------------------------------------------------------

def get(host, path="/", extra=b""):
    return b"GET " + path.encode() + b" HTTP/1.1\r\nHost: " + host.encode() + b"\r\n" + extra + b"\r\n"


def seeds():
    s = {}
    # One connection, one flight, in whole and in small segments, v4 and v6.
    for family, setup in (("v4", 0), ("v6", V6)):
        s[f"tls-blocked-{family}"] = script(setup, syn(), stream(BLOCKED), send(1400), read())
        s[f"tls-blocked-1-byte-{family}"] = script(setup, syn(), stream(BLOCKED), send(1), read())
        s[f"http-blocked-{family}"] = script(setup, syn(), stream(get("blocked.example")), send(7), read())
    s["tls-allowed-routed"] = script(ROUTED, syn(), stream(records(hello("allowed.example", **P256_ONLY))),
                                     send(1400), read())
    s["tls-blocked-reversed"] = script(0, syn(), stream(BLOCKED), send(40, order=1), read())
    s["tls-blocked-interleaved"] = script(0, syn(), stream(BLOCKED), send(30, order=2), read(3), read())
    s["tls-blocked-last-first"] = script(0, syn(), stream(BLOCKED), send(50, order=3), read())
    # A retry: the second hello names the blocked host.
    s["retry-ccs"] = script(0, syn(), stream(ALLOWED_FIRST), send(1400), read(),
                            stream(CCS + BLOCKED_SECOND), send(1400, start=len(ALLOWED_FIRST)), read())
    s["retry-no-ccs-small"] = script(0, syn(), stream(ALLOWED_FIRST + BLOCKED_SECOND), send(11), read())
    # Extensions that change what the server reads.
    early = records(hello("allowed.example", early_data=True, psk=True))
    s["retry-early-data"] = script(0, syn(), stream(early), send(1400), read(),
                                   stream(record(23, bytes(200)) + CCS + BLOCKED_SECOND),
                                   send(1400, start=len(early)), read())
    s["retry-early-data-records"] = script(0, syn(), stream(early + record(23, bytes(100)) * 3 + BLOCKED_SECOND),
                                           send(1400), read())
    s["psk-blocked"] = script(0, syn(), stream(records(hello("blocked.example", psk=True, **P256_ONLY))),
                              send(1400), read())
    s["retry-cookie"] = script(0, syn(), stream(ALLOWED_FIRST + CCS + records(
        hello("blocked.example", cookie=b"made-up cookie", **P256_ONLY))), send(1400), read())
    s["key-shares-both"] = script(0, syn(), stream(records(hello("blocked.example", shares=(0x1D, 0x17)))),
                                  send(1400), read())
    s["key-share-none"] = script(0, syn(), stream(records(hello("allowed.example", shares=())) + CCS +
                                                  BLOCKED_SECOND), send(1400), read())
    s["groups-p256-only-first"] = script(0, syn(), stream(records(hello("allowed.example", groups=(0x17,),
                                                                        shares=(0x1D,))) + BLOCKED_SECOND),
                                         send(1400), read())
    s["versions-tls12"] = script(0, syn(), stream(records(hello("blocked.example", versions=(0x0303,),
                                                                **P256_ONLY))), send(1400), read())
    s["versions-grease"] = script(0, syn(), stream(records(hello("blocked.example", versions=(0x0A0A, 0x0304),
                                                                 **P256_ONLY))), send(1400), read())
    # Every record type before and between the hellos.
    for kind, payload in ((20, b"\x01"), (21, b"\x01\x00"), (22, b""), (23, b"data"), (24, b"\x01\x00\x10"),
                          (25, b"?")):
        s[f"record-{kind}-before"] = script(0, syn(), stream(record(kind, payload) + BLOCKED), send(1400), read())
        s[f"record-{kind}-between"] = script(0, syn(), stream(ALLOWED_FIRST + record(kind, payload) +
                                                              BLOCKED_SECOND), send(1400), read())
    s["records-of-7-bytes"] = script(0, syn(), stream(ALLOWED_FIRST + CCS + records(
        hello("blocked.example", **P256_ONLY), size=7)), send(1400), read())
    # Hellos up to OpenSSL's bound, the name last, in small segments.
    big = records(biggest_hello())
    s["hello-131k-segments-100"] = script(0, syn(), stream(big), send(100), read())
    s["hello-131k-segments-100-routed"] = script(ROUTED, syn(), read(), stream(big), send(100), read())
    # A routed host sends a 67 KB hello at once after the handshake: the
    # segments that start past the 64,240-byte window its server announced
    # are invalid to connection tracking, and the server takes them in
    # order once the queue lets the earlier ones go.
    past_window = records(hello("blocked.example", **P256_ONLY, padding=34000, name_last=True, suites=16500))
    s["past-window-routed-67k"] = script(ROUTED, syn(), read(), stream(past_window), send(1400), read())
    s["hello-131k-segments-100-v6"] = script(V6, syn(), stream(big), send(100, order=0), read(64), read())
    # (In 16 KiB segments, as on loopback: the filter reads the hello again
    # as each segment comes, and in 1,000-byte ones that takes seconds.)
    s["hello-131k-1-byte-records"] = script(0, syn(), in_records(biggest_hello(), 1), send(16384), read())
    # Sent again with other bytes: a first copy that names an allowed
    # host, a second one the blocked host, and the other way round.
    allowed = records(hello("allowed.example", **P256_ONLY))
    at = allowed.index(b"allowed.example")
    s["retransmit-other-name-in-order"] = script(0, syn(), stream(allowed), send(at + 4), read(),
                                                 data(at, b"blocked"), send(1400, start=at), read())
    s["retransmit-other-name-ahead"] = script(0, syn(), stream(allowed), send(1400, start=at), read(),
                                              data(at, b"blocked.example"), send(1400, end=at), read())
    s["retransmit-same-bytes"] = script(0, syn(), stream(BLOCKED), send(100), send(100), read())
    # Fast Open: data on the SYN, taken by the server or not.
    s["fast-open-blocked"] = script(FAST_OPEN, syn(WITH_DATA, data=BLOCKED), read())
    s["fast-open-allowed-then-blocked"] = script(FAST_OPEN, syn(WITH_DATA, data=allowed), stream(BLOCKED),
                                                 send(1400), read())
    s["fast-open-not-taken"] = script(0, syn(WITH_DATA, data=allowed), read(), stream(BLOCKED), send(1400), read())
    # The same-port reconnect race: a SYN that the ruleset queues (with
    # data, with IP options), its connection reset at once, then a plain
    # SYN from the same port and a blocked hello, all before the filter
    # reads. Linux numbers a port's connections by the clock (one step
    # each 64 ns): the second SYN, 2 ms later, is 31,250 ahead.
    for label, setup, kind, first in (("fast-open", 0, WITH_DATA, allowed), ("ipv4-options", 0, WITH_OPTIONS, b""),
                                      ("ipv6-options", V6, WITH_OPTIONS, b""),
                                      ("routed-options", ROUTED, WITH_OPTIONS, b"")):
        s[f"reconnect-race-{label}"] = script(setup, syn(kind, isn=0x20000000, data=first), reset(),
                                              syn(PLAIN, isn=0x20000000 + 31250), stream(BLOCKED), send(1400), read())
        s[f"reconnect-race-{label}-http"] = script(setup, syn(kind, isn=0x20000000, data=b"GET / HTTP/1.1\r\n"),
                                                   reset(), syn(PLAIN, isn=0x20000000 + 31250),
                                                   stream(get("blocked.example")), send(1400), read())
    # A local client's hello that the server answers with a ServerHello
    # (the filter settles the flow by the copy of that answer), then
    # another hello.
    s["settled-then-hello"] = script(0, syn(), stream(allowed), send(1400), read(), stream(BLOCKED),
                                     send(1400, start=len(allowed)), read())
    s["reuse-after-read"] = script(0, syn(isn=0x30000000), stream(allowed), send(1400), read(), reset(),
                                   syn(isn=0x31000000), stream(BLOCKED), send(1400), read())
    s["reuse-old-segments-late"] = script(0, syn(isn=0x30000000), stream(allowed), send(100), reset(),
                                          syn(isn=0x30000100), stream(BLOCKED), send(1400),
                                          send(100, before=True), read())
    s["resyn-then-data"] = script(0, syn(WITH_OPTIONS), resyn(), stream(BLOCKED), send(1400), read(1), resyn(),
                                  read())
    s["idle-then-data"] = script(0, syn(), stream(allowed), send(100, end=100), read(), wait(40000),
                                 send(1400, start=100), read())
    # A reset with data between a hello's bytes that the server does not
    # take (its number is not the next byte), then the rest of the hello.
    for setup, label in ((ROUTED, "routed"), (ROUTED | V6, "routed-v6"), (0, "local")):
        s[f"reset-with-data-mid-hello-{label}"] = script(setup, syn(), read(), stream(BLOCKED), send(5, end=5),
                                                         read(), reset_with_data(300, b"x"),
                                                         send(1400, start=5), read())

    # A request sent last byte first but for its first, and a reset the
    # server does not take (not its next byte): its connection stays open
    # there, waiting for that byte. A SYN from the same port 8 numbers
    # below, then data that would fill the gap, sent before any answer:
    # the server answers that SYN with an ACK only, so connection tracking
    # never sees it set up and calls the data invalid.
    s["reconnect-fills-old-gap"] = script(V6, syn(isn=0x10000008), stream(get("blocked.example")),
                                          send(7, start=1, order=1), reset(), syn(isn=0x10000000),
                                          stream(bytes(8) + get("blocked.example")), send(1, start=1, order=1),
                                          reset(), read())

    # HTTP requests one after another.
    s["http-pipelined"] = script(0, syn(), stream(get("allowed.example") + get("blocked.example")), send(1400),
                                 read())
    s["http-body-then-request"] = script(0, syn(), stream(get("allowed.example", extra=b"Content-Length: 5\r\n") +
                                                          b"hello" + get("blocked.example")), send(3), read())
    s["http-absolute-form"] = script(0, syn(), stream(b"GET http://blocked.example/ HTTP/1.1\r\n"
                                                      b"Host: allowed.example\r\n\r\n"), send(1400), read())
    s["http-lf-only"] = script(0, syn(), stream(b"GET / HTTP/1.1\nHost: Blocked.Example.\n\n"), send(1), read())

    # Judged bytes lost on the way after the filter, then sent again over
    # the same numbers naming the blocked host: a hello offering only TLS
    # 1.2, one followed at once by a record, a second hello after a retry,
    # bytes of no protocol; local and routed.
    tls12 = records(hello("allowed.example", versions=(0x0303,), **P256_ONLY))
    tls12_blocked = records(hello("blocked.example", versions=(0x0303,), **P256_ONLY))
    allowed13 = records(hello("allowed.example", **P256_ONLY))
    second_allowed = records(hello("allowed.example", **P256_ONLY))
    for setup, label in ((0, "local"), (ROUTED, "routed"), (ROUTED | V6, "routed-v6")):
        s[f"lost-tls12-{label}"] = script(setup, syn(), read(), data(0, tls12, lost=True), read(),
                                          data(0, tls12_blocked), read())
        s[f"lost-next-first-{label}"] = script(setup, syn(), read(), data(0, allowed13, lost=True),
                                               data(len(allowed13), record(23, bytes(40))), read(),
                                               data(0, BLOCKED), read())
        s[f"lost-no-protocol-{label}"] = script(setup, syn(), read(), data(0, b"x" * len(BLOCKED), lost=True), read(),
                                                data(0, BLOCKED), read())
        s[f"lost-second-hello-{label}"] = script(setup, syn(), read(), data(0, ALLOWED_FIRST + CCS), read(),
                                                 data(len(ALLOWED_FIRST + CCS), second_allowed, lost=True),
                                                 data(len(ALLOWED_FIRST + CCS + second_allowed), record(23, bytes(40))),
                                                 read(), data(len(ALLOWED_FIRST + CCS), BLOCKED_SECOND), read())
    # A SYN with another number over the open connection (no reset), in
    # the middle of a blocked hello, numbered so that the rest follows it:
    # the server reads the rest over the connection it holds.
    for setup, label in ((0, "local"), (ROUTED, "routed"), (ROUTED | V6, "routed-v6")):
        s[f"syn-mid-hello-{label}"] = script(setup, syn(isn=0x10000000), read(), data(0, BLOCKED[:5]), read(),
                                             syn(OVER_OPEN, isn=0x10000005), data(0, BLOCKED[5:]), read())

    # Nothing blocked at first, then the block starts: a connection let
    # through before must still be held to what was read of it.
    for setup, label in ((0, "local"), (V6, "local-v6"), (ROUTED, "routed"), (ROUTED | V6, "routed-v6")):
        setup |= BLOCK_LATER
        # An allowed hello lost after the filter, then the same numbers
        # naming the blocked host once the block is in force.
        s[f"block-later-lost-hello-{label}"] = script(setup, syn(), read(), data(0, allowed13, lost=True), read(),
                                                      block(), data(0, BLOCKED), read())
        # A kept-alive HTTP connection: a request for an allowed host read
        # before, one for the blocked host after.
        s[f"block-later-http-keep-alive-{label}"] = script(setup, syn(), read(), stream(get("allowed.example")),
                                                           send(1400), read(), block(),
                                                           stream(get("blocked.example")),
                                                           send(1400, start=len(get("allowed.example"))), read())
        s[f"block-later-http-keep-alive-small-{label}"] = script(
            setup, syn(), read(), stream(get("allowed.example")), send(5), read(), read(), block(),
            stream(get("blocked.example")), send(5, start=len(get("allowed.example"))), read())
        # A hello naming the blocked host read while nothing is blocked:
        # once the block starts its connection goes no further, whether
        # the server's answer was read before the block or not.
        for answered, reads in (("", (read(),)), ("-answered", (read(), read()))):
            s[f"block-later-blocked-hello{answered}-{label}"] = script(
                setup, syn(), read(), stream(BLOCKED), send(1400), *reads, block(),
                stream(record(23, bytes(40))), send(1400, start=len(BLOCKED)), read())
        # Reopened by the block, its next data queued, then a reset its
        # server does not take and a new connection over the pair: the
        # end read first must not give that data back the revoked allow.
        s[f"block-later-reopened-then-reconnect-{label}"] = script(
            setup, syn(), read(), stream(BLOCKED), send(1400), read(), read(), block(),
            stream(record(23, bytes(40))), send(1400, start=len(BLOCKED)), reset(), syn(isn=0x30000000), read())
        # A hello for an allowed host, then after the block a retry's
        # second hello naming the blocked host.
        s[f"block-later-retry-{label}"] = script(setup, syn(), read(), stream(ALLOWED_FIRST), send(1400), read(),
                                                 read(), block(), stream(CCS + BLOCKED_SECOND),
                                                 send(1400, start=len(ALLOWED_FIRST)), read())
    return s


if __name__ == "__main__":
    OUT.mkdir(parents=True, exist_ok=True)
    for name, flight in seeds().items():
        (OUT / name).write_bytes(flight)

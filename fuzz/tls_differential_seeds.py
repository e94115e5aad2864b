#!/usr/bin/env python3
"""Writes the seed flights of TlsServerDifferentialFuzzer into
fuzz/corpus/TlsServerDifferentialFuzzer/: a first hello whose X25519 key
share makes a P-256-only server ask for a retry, then the second hello in
the ways a client may send it (after ChangeCipherSpec records, alerts and
empty records, with odd legacy versions, long, split, after early data that
the server passes over), and flights without a retry (a first hello that
offers TLS 1.2 only gets none)."""
import pathlib
import struct

OUT = pathlib.Path(__file__).resolve().parent / "corpus" / "TlsServerDifferentialFuzzer"

# The P-256 base point: a valid public key for the second hello's share.
P256_POINT = bytes.fromhex(
    "04"
    "6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296"
    "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5")


def ext(kind, body):
    return struct.pack(">HH", kind, len(body)) + body


def hello(name, share="x25519", version=0x0303, suites=1, padding=0, versions=b"\x02\x03\x04", early_data=False):
    exts = b""
    if name is not None:
        entry = b"\x00" + struct.pack(">H", len(name)) + name.encode()
        exts += ext(0, struct.pack(">H", len(entry)) + entry)
    exts += ext(10, bytes.fromhex("0004001d0017"))          # groups: X25519, P-256
    exts += ext(13, bytes.fromhex("000404030804"))          # signature algorithms
    exts += ext(43, versions)                               # TLS 1.3 only, unless told
    exts += ext(45, bytes.fromhex("0101"))                  # PSK with (EC)DHE
    if share == "x25519":
        exts += ext(51, struct.pack(">HHH", 36, 0x1d, 32) + bytes(range(1, 33)))
    else:
        exts += ext(51, struct.pack(">HHH", 4 + len(P256_POINT), 0x17, len(P256_POINT)) + P256_POINT)
    if padding:
        exts += ext(21, bytes(padding))
    if early_data:
        exts += ext(42, b"")
    cipher_list = b"\x13\x01" + b"\x13\x02" * (suites - 1)
    body = struct.pack(">H", version) + bytes(32) + b"\x20" + bytes(range(32))
    body += struct.pack(">H", len(cipher_list)) + cipher_list + b"\x01\x00"
    body += struct.pack(">H", len(exts)) + exts
    return b"\x01" + struct.pack(">I", len(body))[1:] + body


def records(message, size=16384, record_version=0x0301, kind=22):
    out = b""
    for at in range(0, len(message), size):
        part = message[at:at + size]
        out += struct.pack(">BHH", kind, record_version, len(part)) + part
    return out


CCS = b"\x14\x03\x03\x00\x01\x01"
EMPTY = b"\x16\x03\x03\x00\x00"


def alert(level, description):
    return b"\x15\x03\x03\x00\x02" + bytes([level, description])


def application_data(*sizes, version=0x0303):
    return b"".join(struct.pack(">BHH", 23, version, n) + b"\xa5" * n for n in sizes)


def long_hello(name, size):
    # Cipher suites fill half, padding the rest.
    return hello(name, share="p256", suites=size // 4, padding=size // 2)


first = records(hello("allowed.example"))
second = hello("blocked.example", share="p256")
# A first hello that offers early_data: after its retry request OpenSSL
# passes over application data (the rejected early data) up to 16,384 +
# 104 bytes, then reads the second hello.
first_early = records(hello("allowed.example", early_data=True))
SEEDS = {
    "retry-ccs": first + CCS + records(second),
    "retry-two-ccs": first + CCS + CCS + records(second),
    "retry-user-canceled": first + CCS + alert(1, 90) + records(second),
    "retry-empty-records": first + EMPTY * 3 + CCS + records(second),
    "retry-legacy-4x": first + CCS + records(hello("blocked.example", share="p256", version=0x0401)),
    "retry-record-version-4x": first + CCS + records(hello("blocked.example", share="p256", version=0x0401),
                                                     record_version=0x0401),
    "retry-legacy-fefd": first + CCS + records(hello("blocked.example", share="p256", version=0xfefd)),
    "retry-split-records": first + CCS + records(second, size=7),
    "retry-70k": first + CCS + records(long_hello("blocked.example", 70000)),
    "retry-128k": first + CCS + records(long_hello("blocked.example", 129000)),
    "first-split-after-empty": EMPTY * 2 + records(hello("allowed.example"), size=50) + CCS + records(second),
    "alert-before-first": alert(1, 0) + records(hello("blocked.example", share="p256")),
    "tls12-then-hello": records(hello("allowed.example", versions=b"\x02\x03\x03")) + CCS + records(second),
    "no-retry-blocked": records(hello("blocked.example", share="p256")),
    "no-retry-then-data": records(hello("allowed.example", share="p256")) + CCS + b"\x17\x03\x03\x00\x05hello",
    "retry-early-data": first_early + application_data(100) + records(second),
    "retry-early-data-ccs-alert": first_early + CCS + application_data(50) + alert(1, 90) + application_data(50)
    + records(second),
    "retry-early-data-at-bound": first_early + application_data(16384, 104) + records(second),
    "retry-early-data-past-bound": first_early + application_data(16384, 105) + records(second),
    "retry-early-data-one-byte-records": first_early + application_data(*[1] * 400) + records(second, size=1),
    "retry-early-data-empty-records": first_early + application_data(*[0] * 32) + records(second),
    "retry-early-data-version-2": first_early + application_data(10, version=0x0203) + records(second),
    "retry-appdata-without-early-data": first + application_data(100) + records(second),
}

OUT.mkdir(parents=True, exist_ok=True)
for name, flight in SEEDS.items():
    (OUT / name).write_bytes(flight)

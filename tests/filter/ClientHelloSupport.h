#pragma once
// Builds TLS ClientHello records byte by byte for the reader tests, the
// fuzz seeds and the benchmark: realistic ones (GREASE, the usual
// extensions, padding to a chosen size, as current browsers send them) and
// deliberately broken ones.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrand::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

inline void appendNumber(Bytes& out, std::uint64_t value, std::size_t width) {
    for (std::size_t i = width; i > 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * (i - 1))));
}

inline void appendBytes(Bytes& out, std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// One extension; `declaredLength` overrides the true length of the body.
inline Bytes extension(std::uint16_t type, const Bytes& body, std::optional<std::size_t> declaredLength = {}) {
    Bytes out;
    appendNumber(out, type, 2);
    appendNumber(out, declaredLength.value_or(body.size()), 2);
    appendBytes(out, body);
    return out;
}

inline Bytes serverNameExtension(std::string_view name, std::uint8_t nameType = 0) {
    Bytes entry;
    entry.push_back(nameType);
    appendNumber(entry, name.size(), 2);
    appendBytes(entry, bytesOf(name));
    Bytes body;
    appendNumber(body, entry.size(), 2);
    appendBytes(body, entry);
    return extension(0, body);
}

struct ClientHelloShape {
    std::vector<Bytes> extensions;
    std::uint8_t contentType = 22;
    std::uint8_t handshakeType = 1;
    std::size_t cipherSuiteCount = 16;
    std::size_t sessionIDLength = 32;
    // When set, the record's declared length instead of the true one.
    std::optional<std::size_t> declaredRecordLength;
    // When set, the extension block's declared length instead of the true one.
    std::optional<std::size_t> declaredExtensionsLength;
};

inline Bytes clientHello(const ClientHelloShape& shape) {
    Bytes body;
    appendNumber(body, 0x0303, 2);  // client version
    for (int i = 0; i < 32; ++i) body.push_back(static_cast<std::uint8_t>(0x40 + i));  // random
    body.push_back(static_cast<std::uint8_t>(shape.sessionIDLength));
    for (std::size_t i = 0; i < shape.sessionIDLength; ++i) body.push_back(static_cast<std::uint8_t>(i));
    appendNumber(body, shape.cipherSuiteCount * 2, 2);
    for (std::size_t i = 0; i < shape.cipherSuiteCount; ++i) appendNumber(body, 0x1301 + i, 2);
    body.push_back(1);  // one compression method: none
    body.push_back(0);
    Bytes extensions;
    for (const auto& e : shape.extensions) appendBytes(extensions, e);
    appendNumber(body, shape.declaredExtensionsLength.value_or(extensions.size()), 2);
    appendBytes(body, extensions);

    Bytes handshake;
    handshake.push_back(shape.handshakeType);
    appendNumber(handshake, body.size(), 3);
    appendBytes(handshake, body);

    Bytes record;
    record.push_back(shape.contentType);
    appendNumber(record, 0x0301, 2);
    appendNumber(record, shape.declaredRecordLength.value_or(handshake.size()), 2);
    appendBytes(record, handshake);
    return record;
}

// The extensions of a browser's hello around its server name: a GREASE
// value first, then the server name, then the usual set; a padding
// extension brings the record to `totalSize` bytes when that is at least
// 4 bytes more than the hello without it.
inline Bytes realisticClientHello(std::string_view host, std::size_t totalSize = 0) {
    ClientHelloShape shape;
    shape.extensions.push_back(extension(0x0a0a, {}));                         // GREASE
    shape.extensions.push_back(serverNameExtension(host));
    shape.extensions.push_back(extension(23, {}));                             // extended master secret
    shape.extensions.push_back(extension(0xff01, {0}));                        // renegotiation info
    shape.extensions.push_back(extension(10, {0, 6, 0x3a, 0x3a, 0, 29, 0, 23}));  // supported groups
    shape.extensions.push_back(extension(11, {1, 0}));                         // point formats
    shape.extensions.push_back(extension(35, {}));                             // session ticket
    shape.extensions.push_back(extension(16, {0, 12, 2, 'h', '2', 8, 'h', 't', 't', 'p', '/', '1', '.', '1'}));  // ALPN
    shape.extensions.push_back(extension(13, {0, 4, 4, 3, 8, 4}));             // signature algorithms
    Bytes keyShare{0, 36, 0, 29, 0, 32};
    for (int i = 0; i < 32; ++i) keyShare.push_back(static_cast<std::uint8_t>(0x90 + i));
    shape.extensions.push_back(extension(51, keyShare));                       // key share
    shape.extensions.push_back(extension(43, {4, 3, 4, 3, 3}));                // supported versions
    shape.extensions.push_back(extension(0x1a1a, {0}));                        // GREASE
    auto natural = clientHello(shape).size();
    if (totalSize >= natural + 4) shape.extensions.push_back(extension(21, Bytes(totalSize - natural - 4, 0)));
    return clientHello(shape);
}

// The longest ClientHello a server takes (OpenSSL's bound, 131,396 bytes of
// message: the cipher suites, 255 compression methods and the extensions
// each as long as they can be), offering TLS 1.3 and early_data, its server
// name the last extension: the handshake message alone, without a record.
inline Bytes longestClientHello(std::string_view name) {
    auto sni = serverNameExtension(name);
    Bytes extensions = extension(43, {2, 3, 4});
    appendBytes(extensions, extension(42, {}));
    appendBytes(extensions, extension(21, Bytes(65535 - extensions.size() - sni.size() - 4, 0)));
    appendBytes(extensions, sni);
    Bytes body{3, 3};
    body.resize(body.size() + 32, 0x40);  // random
    body.push_back(32);
    body.resize(body.size() + 32, 0x11);  // session ID
    appendNumber(body, 65534, 2);
    for (std::size_t i = 0; i < 65534 / 2; ++i) appendNumber(body, 0x1301, 2);
    body.push_back(255);
    body.resize(body.size() + 255, 0);  // compression methods, all null
    appendNumber(body, extensions.size(), 2);
    appendBytes(body, extensions);
    Bytes handshake{1};
    appendNumber(handshake, body.size(), 3);
    appendBytes(handshake, body);
    return handshake;
}

// A handshake message in records of `size` bytes (the last one shorter).
inline Bytes handshakeRecords(std::span<const std::uint8_t> handshake, std::size_t size) {
    Bytes out;
    out.reserve(handshake.size() + (handshake.size() / size + 1) * 5);
    for (std::size_t at = 0; at < handshake.size(); at += size) {
        auto part = handshake.subspan(at, std::min(size, handshake.size() - at));
        out.push_back(22);
        appendNumber(out, 0x0301, 2);
        appendNumber(out, part.size(), 2);
        appendBytes(out, part);
    }
    return out;
}

}  // namespace kestrand::test

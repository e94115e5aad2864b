// The filter's TLS reading against a real server's: each input is a
// client's first flight (hellos, ChangeCipherSpec records, alerts, empty
// records, split records, odd versions, hellos up to 130 KiB, early data
// between the hellos), given whole
// both to the filter's readers, read as a queued flow reads them, and to
// an in-memory OpenSSL server. The server takes only P-256 while the seed
// hellos carry an X25519 key share, so a first hello gets a
// HelloRetryRequest and the server reads a second one. Its server-name
// callback records every name it is asked for. The run fails when the
// server is asked for the blocked name on a flow that the filter would
// let through.
//
// Run long (see docs/DESIGN.md):
//   build/fuzz/fuzz/TlsServerDifferentialFuzzer -max_len=140000 \
//       fuzz/corpus/TlsServerDifferentialFuzzer

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "filter/PeekResult.h"
#include "filter/ServerNamePeek.h"

namespace {

constexpr std::string_view blockedHost = "blocked.example";

// The filter's matcher takes a name's case and trailing dot as it comes,
// and its subdomains.
bool isBlocked(std::string name) {
    for (auto& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    while (!name.empty() && name.back() == '.') name.pop_back();
    return name == blockedHost || (name.size() > blockedHost.size() + 1 && name.ends_with(blockedHost) &&
                                   name[name.size() - blockedHost.size() - 1] == '.');
}

// What the filter does with the flow while blockedHost is blocked: the
// readings follow one another as the queued flow's do (a reading that
// reads on hands what follows to the next one); only a reading that ends
// with a name or nothing to read lets the flow through, and a blocked name
// read on the way drops it. A reading that asks for more than the flow
// holds has let nothing through yet.
bool filterAllows(std::span<const std::uint8_t> bytes) {
    bool first = true;
    std::size_t at = 0;
    for (int readings = 0; readings < 64; ++readings) {
        auto rest = bytes.subspan(at);
        auto peek = first ? kestrand::serverNamePeek(rest) : kestrand::serverNamePeekAfter(rest);
        for (const auto& name : peek.names)
            if (isBlocked(name)) return false;
        switch (peek.kind) {
        case kestrand::PeekResult::Kind::found:
        case kestrand::PeekResult::Kind::giveUp:
            return true;
        case kestrand::PeekResult::Kind::needMore:
        case kestrand::PeekResult::Kind::unreadable:
            return false;
        case kestrand::PeekResult::Kind::readOn:
            break;
        }
        at += std::max<std::size_t>(peek.byteCount, 1);
        if (at >= bytes.size()) return false;  // the next reading waits for its bytes
        first = false;
    }
    return false;
}

struct Server {
    SSL_CTX* context = nullptr;
};

std::vector<std::string>* askedNames = nullptr;

int onServerName(SSL* ssl, int*, void*) {
    if (const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name)) askedNames->push_back(name);
    return SSL_TLSEXT_ERR_OK;
}

// A throwaway P-256 key and a self-signed certificate, so that the server
// gets as far as any hello takes it.
Server makeServer() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("server.example"), -1,
                               -1, 0);
    X509_set_issuer_name(certificate, name);
    X509_sign(certificate, key, EVP_sha256());

    Server server;
    server.context = SSL_CTX_new(TLS_server_method());
    if (!server.context || SSL_CTX_use_certificate(server.context, certificate) != 1 ||
        SSL_CTX_use_PrivateKey(server.context, key) != 1 || SSL_CTX_set1_groups_list(server.context, "P-256") != 1) {
        std::fprintf(stderr, "The in-memory OpenSSL server cannot be set up.\n");
        std::abort();
    }
    SSL_CTX_set_tlsext_servername_callback(server.context, onServerName);
    X509_free(certificate);
    EVP_PKEY_free(key);
    return server;
}

// Every name the server's callback is asked for while it reads the flight.
std::vector<std::string> serverNamesAsked(const Server& server, std::span<const std::uint8_t> bytes) {
    std::vector<std::string> names;
    askedNames = &names;
    SSL* ssl = SSL_new(server.context);
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl, in, out);
    SSL_set_accept_state(ssl);
    if (!bytes.empty()) BIO_write(in, bytes.data(), static_cast<int>(bytes.size()));
    BIO_set_mem_eof_return(in, -1);  // no more yet, as on a socket
    for (int step = 0; step < 8; ++step) {
        int result = SSL_do_handshake(ssl);
        (void)BIO_reset(out);
        if (result == 1 || SSL_get_error(ssl, result) != SSL_ERROR_WANT_WRITE) break;
    }
    SSL_free(ssl);
    ERR_clear_error();
    askedNames = nullptr;
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Server server = makeServer();
    std::span<const std::uint8_t> bytes(data, size);
    auto asked = serverNamesAsked(server, bytes);
    bool serverAskedForBlocked = false;
    for (const auto& name : asked) serverAskedForBlocked = serverAskedForBlocked || isBlocked(name);
    bool allows = filterAllows(bytes);
    // Replaying one flight: what each side made of it.
    static const bool show = std::getenv("KESTRAND_DIFF_SHOW") != nullptr;
    if (show) {
        std::fprintf(stderr, "filter: %s; server asked for:", allows ? "lets through" : "holds or drops");
        for (const auto& name : asked) std::fprintf(stderr, " %s", name.c_str());
        std::fprintf(stderr, "\n");
    }
    if (serverAskedForBlocked && allows) {
        std::fprintf(stderr, "OpenSSL was asked for the blocked name, and the filter lets the flow through.\n");
        for (const auto& name : asked) std::fprintf(stderr, "  server name: %s\n", name.c_str());
        std::abort();
    }
    return 0;
}

#pragma once
// A TLS server in memory for the differential targets: OpenSSL over memory
// BIOs, a throwaway P-256 key and certificate, groups restricted to P-256
// (a hello that offers only an X25519 key share gets a HelloRetryRequest,
// and the server reads a second hello), and a server-name callback that
// records every name it is asked for. Early data is left at OpenSSL's
// defaults: the server rejects it and passes over the records within its
// bound, as a real server without tickets does.

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrand::fuzz {

inline constexpr std::string_view blockedHost = "blocked.example";

// The filter's matcher takes a name's case and trailing dots as they come,
// and its subdomains.
inline bool isBlocked(std::string name) {
    for (auto& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    while (!name.empty() && name.back() == '.') name.pop_back();
    return name == blockedHost || (name.size() > blockedHost.size() + 1 && name.ends_with(blockedHost) &&
                                   name[name.size() - blockedHost.size() - 1] == '.');
}

class InMemoryTlsServer {
public:
    InMemoryTlsServer() {
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* certificate = X509_new();
        X509_set_version(certificate, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
        X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
        X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
        X509_set_pubkey(certificate, key);
        X509_NAME* name = X509_get_subject_name(certificate);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("server.example"), -1, -1, 0);
        X509_set_issuer_name(certificate, name);
        X509_sign(certificate, key, EVP_sha256());

        context_ = SSL_CTX_new(TLS_server_method());
        if (!context_ || SSL_CTX_use_certificate(context_, certificate) != 1 ||
            SSL_CTX_use_PrivateKey(context_, key) != 1 || SSL_CTX_set1_groups_list(context_, "P-256") != 1) {
            std::fprintf(stderr, "The in-memory OpenSSL server cannot be set up.\n");
            std::abort();
        }
        SSL_CTX_set_tlsext_servername_callback(context_, onServerName);
        X509_free(certificate);
        EVP_PKEY_free(key);
    }
    // One connection read as its bytes come: what the server writes back
    // to each piece (a HelloRetryRequest, a ServerHello and what follows
    // it, an alert).
    class Session {
    public:
        explicit Session(SSL_CTX* context) : ssl_(SSL_new(context)) {
            SSL_set_app_data(ssl_, &names_);
            in_ = BIO_new(BIO_s_mem());
            out_ = BIO_new(BIO_s_mem());
            SSL_set_bio(ssl_, in_, out_);
            SSL_set_accept_state(ssl_);
            BIO_set_mem_eof_return(in_, -1);  // no more yet, as on a socket
        }
        Session(const Session&) = delete;
        Session& operator=(const Session&) = delete;
        ~Session() { SSL_free(ssl_); }

        std::vector<std::uint8_t> answer(std::span<const std::uint8_t> bytes) {
            if (!bytes.empty()) BIO_write(in_, bytes.data(), static_cast<int>(bytes.size()));
            for (int step = 0; step < 8; ++step) {
                int result = SSL_do_handshake(ssl_);
                if (result == 1 || SSL_get_error(ssl_, result) != SSL_ERROR_WANT_WRITE) break;
            }
            ERR_clear_error();
            std::vector<std::uint8_t> out(static_cast<std::size_t>(BIO_pending(out_)));
            if (!out.empty()) BIO_read(out_, out.data(), static_cast<int>(out.size()));
            return out;
        }
        // Every name the server-name callback was asked for so far.
        const std::vector<std::string>& names() const { return names_; }

    private:
        std::vector<std::string> names_;
        SSL* ssl_;
        BIO* in_ = nullptr;
        BIO* out_ = nullptr;
    };

    std::unique_ptr<Session> session() const { return std::make_unique<Session>(context_); }

    InMemoryTlsServer(const InMemoryTlsServer&) = delete;
    InMemoryTlsServer& operator=(const InMemoryTlsServer&) = delete;
    ~InMemoryTlsServer() { SSL_CTX_free(context_); }

    // Every name the server's callback is asked for while it reads the
    // client's bytes (all there is, as on a socket with no more to come).
    std::vector<std::string> namesAsked(std::span<const std::uint8_t> bytes) const {
        std::vector<std::string> names;
        SSL* ssl = SSL_new(context_);
        SSL_set_app_data(ssl, &names);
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
        return names;
    }

private:
    static int onServerName(SSL* ssl, int*, void*) {
        auto* names = static_cast<std::vector<std::string>*>(SSL_get_app_data(ssl));
        if (const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name)) names->push_back(name);
        return SSL_TLSEXT_ERR_OK;
    }

    SSL_CTX* context_ = nullptr;
};

}  // namespace kestrand::fuzz

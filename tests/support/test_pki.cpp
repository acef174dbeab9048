/*
 * Generates a small PKI with OpenSSL at test time: a self-signed CA, a server certificate and a
 * client certificate signed by it, and a second, unrelated self-signed CA, each with a fresh P-256
 * key. make_test_pki writes every certificate and key as a PEM file into the given directory, and
 * also keeps the CA, client and other-CA PEM text in memory; the server's certificate and key
 * exist only as files. Key and Cert free their OpenSSL objects when the function returns, so only
 * PEM text leaves it.
 */
#include "test_pki.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

#include "test_support.hpp"

namespace corvane::testing {

namespace {

// Freeing a null key does nothing, so a Key that was never filled is fine to destroy.
struct Key {
    EVP_PKEY* p = nullptr;
    ~Key() { EVP_PKEY_free(p); }
};
struct Cert {
    X509* p = nullptr;
    ~Cert() { X509_free(p); }
};

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test PKI: ") + what);
}

// Parses OpenSSL's configuration-string syntax. Passing the issuer lets identifier extensions
// refer to it, and X509_add_ext stores a copy, so the local extension is freed.
void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A null issuer makes the certificate self-signed: it names itself as its issuer and is signed
// with its own new key.
void make_cert(Cert& out, Key& key, const char* cn, X509* issuer, EVP_PKEY* issuer_key, long serial,
               const char* kind) {
    key.p = EVP_EC_gen("P-256");
    check(key.p != nullptr, "key");
    out.p = X509_new();
    X509* x = out.p;
    // The value 2 means X.509 v3, which extensions require.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
    // Valid from an hour ago until seven days ahead, so a small clock difference cannot make the
    // certificate not yet valid.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 7L * 24 * 3600);
    X509_set_pubkey(x, key.p);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    X509* signer = issuer ? issuer : x;
    X509_set_issuer_name(x, X509_get_subject_name(signer));
    std::string k = kind;
    if (k == "ca") {
        add_ext(x, signer, NID_basic_constraints, "critical,CA:TRUE");
        add_ext(x, signer, NID_key_usage, "critical,keyCertSign,cRLSign,digitalSignature");
        add_ext(x, signer, NID_subject_key_identifier, "hash");
    } else {
        add_ext(x, signer, NID_basic_constraints, "critical,CA:FALSE");
        add_ext(x, signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        if (k == "server") {
            add_ext(x, signer, NID_ext_key_usage, "serverAuth");
            // These subject alternative names decide which host names and addresses the server
            // certificate matches during verification.
            add_ext(x, signer, NID_subject_alt_name, "DNS:localhost,DNS:kube.test,DNS:corvane.localhost,IP:127.0.0.1,IP:0.0.0.0");
        } else {
            add_ext(x, signer, NID_ext_key_usage, "clientAuth");
        }
    }
    check(X509_sign(x, issuer_key ? issuer_key : key.p, EVP_sha256()) > 0, "sign");
}

std::string cert_pem(X509* x) {
    BIO* b = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(b, x);
    char* data = nullptr;
    // The returned pointer belongs to the BIO, so the text is copied before BIO_free.
    long n = BIO_get_mem_data(b, &data);
    std::string s(data, size_t(n));
    BIO_free(b);
    return s;
}

std::string key_pem(EVP_PKEY* k) {
    BIO* b = BIO_new(BIO_s_mem());
    // Null cipher arguments write the private key unencrypted, so tests can load it without a
    // passphrase.
    PEM_write_bio_PrivateKey(b, k, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long n = BIO_get_mem_data(b, &data);
    std::string s(data, size_t(n));
    BIO_free(b);
    return s;
}

}  // namespace

TestPki make_test_pki(const std::filesystem::path& dir) {
    Key ca_key, server_key, client_key, other_key;
    Cert ca, server, client, other;
    // Serials 1 to 4 keep the four certificates distinct.
    make_cert(ca, ca_key, "corvane test CA", nullptr, nullptr, 1, "ca");
    make_cert(server, server_key, "kube-apiserver", ca.p, ca_key.p, 2, "server");
    make_cert(client, client_key, kClientCertUser, ca.p, ca_key.p, 3, "client");
    // Being self-signed and separate, this CA verifies none of the other certificates.
    make_cert(other, other_key, "unrelated CA", nullptr, nullptr, 4, "ca");

    TestPki pki;
    pki.ca_pem = cert_pem(ca.p);
    pki.client_cert_pem = cert_pem(client.p);
    pki.client_key_pem = key_pem(client_key.p);
    pki.other_ca_pem = cert_pem(other.p);
    pki.ca_cert = dir / "ca.crt";
    pki.server_cert = dir / "server.crt";
    pki.server_key = dir / "server.key";
    pki.client_cert = dir / "client.crt";
    pki.client_key = dir / "client.key";
    pki.other_ca_cert = dir / "other-ca.crt";
    write_file(pki.ca_cert, pki.ca_pem);
    write_file(pki.server_cert, cert_pem(server.p));
    write_file(pki.server_key, key_pem(server_key.p));
    write_file(pki.client_cert, pki.client_cert_pem);
    write_file(pki.client_key, pki.client_key_pem);
    write_file(pki.other_ca_cert, pki.other_ca_pem);
    return pki;
}

}  // namespace corvane::testing

/*
 * Makes a P-256 key and a certificate signed with that same key, and writes both as PEM files for
 * TLS tests. The OpenSSL objects and files are held by smart pointers, so every early return frees
 * them.
 */
#include "tests/store/test_certificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>

namespace kl::store::testing {

namespace {

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateDeleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

bool writeTestCertificate(const std::filesystem::path& dir, const char* passPhrase) {
    std::unique_ptr<EVP_PKEY, KeyDeleter> key(EVP_EC_gen("P-256"));
    std::unique_ptr<X509, CertificateDeleter> certificate(X509_new());
    if (!key || !certificate) {
        return false;
    }
    X509* x = certificate.get();
    // The field counts from zero, so 2 means X.509 version 3.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    // Starting a minute in the past allows for a slightly slow clock.
    X509_gmtime_adj(X509_getm_notBefore(x), -60);
    X509_gmtime_adj(X509_getm_notAfter(x), 24 * 3600);
    X509_set_pubkey(x, key.get());
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer equal to subject makes it self-signed. Signing comes last because it covers the
    // fields set above.
    X509_set_issuer_name(x, name);
    if (X509_sign(x, key.get(), EVP_sha256()) == 0) {
        return false;
    }
    File cert(std::fopen((dir / "cert.pem").c_str(), "w"));
    File keyFile(std::fopen((dir / "key.pem").c_str(), "w"));
    // Without a callback, OpenSSL takes the last argument as the pass phrase; a null cipher writes
    // the key unencrypted.
    return cert && keyFile && PEM_write_X509(cert.get(), x) == 1 &&
           PEM_write_PrivateKey(keyFile.get(), key.get(), passPhrase ? EVP_aes_128_cbc() : nullptr,
                                nullptr, 0, nullptr, const_cast<char*>(passPhrase)) == 1;
}

}  // namespace kl::store::testing

#pragma once

#include <filesystem>

namespace kl::store::testing {

// Writes a fresh self-signed certificate for 127.0.0.1 and its private key (PEM) into `dir`
// as cert.pem and key.pem; false when OpenSSL could not make them.
// With `passPhrase`, the key is encrypted with it.
bool writeTestCertificate(const std::filesystem::path& dir, const char* passPhrase = nullptr);

}  // namespace kl::store::testing

// A throw-away self-signed TLS identity for 127.0.0.1, made in memory at start.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace clientsim {

class SelfSigned {
 public:
  // Makes a fresh P-256 key and a certificate for CN=127.0.0.1 valid for a day.
  // ok() is false when OpenSSL failed.
  SelfSigned();
  bool ok() const { return cert_ && key_; }
  X509* cert() const { return cert_.get(); }
  EVP_PKEY* key() const { return key_.get(); }

 private:
  struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
  };
  struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
  };
  std::unique_ptr<X509, X509Free> cert_;
  std::unique_ptr<EVP_PKEY, KeyFree> key_;
};

}  // namespace clientsim

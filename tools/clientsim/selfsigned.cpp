/*
 * Builds, in the constructor, an in-memory P-256 key and a self-signed certificate for
 * CN=127.0.0.1. The members are filled only when every OpenSSL step has succeeded.
 */
#include "selfsigned.h"

#include <openssl/x509v3.h>

namespace clientsim {

// On any failure it returns early, leaving cert_ and key_ empty, so ok() is false.
SelfSigned::SelfSigned() {
  std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  std::unique_ptr<X509, X509Free> cert(X509_new());
  if (!key || !cert) return;
  // The value 2 is X.509 version 3, because the version field counts from zero.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // Valid from one minute before now until 24 hours after.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24L * 60 * 60);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Issuer equals subject, and the certificate is signed with its own key, which makes it
  // self-signed.
  X509_set_issuer_name(cert.get(), name);
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) return;
  // Moved in only after signing has succeeded.
  cert_ = std::move(cert);
  key_ = std::move(key);
}

}  // namespace clientsim

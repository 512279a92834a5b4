/*
 * Computes SHA-256 digests as hex text, piece by piece through an object or in one call, and
 * supplies random bytes and an equality test through OpenSSL. The object is initialised when
 * constructed, takes data through ekle and is finished by hex, after which its context accepts no
 * more data.
 */
#include "ortak/ozet.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

#include "ortak/metin.hpp"

namespace ortak {

struct Sha256::Ic {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Ic() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : ic_(std::make_unique<Ic>()) {
  if (!ic_->ctx || EVP_DigestInit_ex(ic_->ctx, EVP_sha256(), nullptr) != 1) throw std::runtime_error("SHA-256 başlatılamadı");
}
// Defaulted here, where Ic is complete, because unique_ptr must see the whole type to delete it.
Sha256::~Sha256() = default;

void Sha256::ekle(std::string_view p) {
  if (EVP_DigestUpdate(ic_->ctx, p.data(), p.size()) != 1) throw std::runtime_error("SHA-256 hesaplanamadı");
}

std::string Sha256::hex() {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  if (EVP_DigestFinal_ex(ic_->ctx, md, &n) != 1) throw std::runtime_error("SHA-256 hesaplanamadı");
  return hex_kodla(std::string_view(reinterpret_cast<const char*>(md), n));
}

std::string sha256_hex(std::string_view v) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  if (EVP_Digest(v.data(), v.size(), md, &n, EVP_sha256(), nullptr) != 1) throw std::runtime_error("SHA-256 hesaplanamadı");
  return hex_kodla(std::string_view(reinterpret_cast<const char*>(md), n));
}

std::string rastgele_bayt(std::size_t n) {
  std::string o(n, '\0');
  if (n && RAND_bytes(reinterpret_cast<unsigned char*>(o.data()), static_cast<int>(n)) != 1)
    throw std::runtime_error("Güvenli rastgele kaynak kullanılamadı");
  return o;
}

bool esit_sabit_sure(std::string_view a, std::string_view b) {
  // Different lengths return at once; for equal lengths the time does not depend on where the
  // bytes differ.
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace ortak

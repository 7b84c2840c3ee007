#pragma once
// For tests and the devnet: a minisign signer over platform/crypto, so that suites make keys and
// signature files without the minisign program. Its files have the layout minisign writes
// (minisign.hpp describes it); the key id is the first 8 bytes of the public key.

#include <string>

#include "platform/crypto/base64.hpp"
#include "platform/crypto/blake2b.hpp"
#include "platform/crypto/ed25519.hpp"
#include "platform/crypto/hex.hpp"

namespace updater::testing {

// A signing seed of 32 bytes of `fill`: a fixed key for each signer a test needs.
inline crypto::Ed25519Seed seed(std::uint8_t fill) {
  crypto::Ed25519Seed bytes{};
  bytes.fill(fill);
  return bytes;
}

class MinisignSigner {
 public:
  explicit MinisignSigner(const crypto::Ed25519Seed& seed)
      : pair_(crypto::Ed25519KeyPair::from_seed(seed)) {}

  std::string public_key_file() const {
    crypto::Bytes record{'E', 'd'};
    record.insert(record.end(), key_id().begin(), key_id().end());
    record.insert(record.end(), pair_.public_key().begin(), pair_.public_key().end());
    return "untrusted comment: minisign public key " + key_id_text() + "\n" +
           crypto::base64_encode(record) + "\n";
  }
  // The updater setting's form: the base64 of the two-line file (152 characters).
  std::string public_key_setting() const {
    return crypto::base64_encode(crypto::bytes_of(public_key_file()));
  }

  // The signature file of `content`, prehashed ("ED") or not ("Ed").
  std::string sign(crypto::ByteView content, bool prehashed,
                   const std::string& trusted_comment = "timestamp:0\tfile:package") const {
    const auto digest = crypto::blake2b_512(content);
    const auto signature = prehashed ? pair_.sign(crypto::ByteView(digest)) : pair_.sign(content);
    crypto::Bytes record{'E', static_cast<std::uint8_t>(prehashed ? 'D' : 'd')};
    record.insert(record.end(), key_id().begin(), key_id().end());
    record.insert(record.end(), signature.begin(), signature.end());
    crypto::Bytes global(signature.begin(), signature.end());
    const auto comment = crypto::bytes_of(trusted_comment);
    global.insert(global.end(), comment.begin(), comment.end());
    return "untrusted comment: signature from minisign secret key\n" +
           crypto::base64_encode(record) + "\ntrusted comment: " + trusted_comment + "\n" +
           crypto::base64_encode(pair_.sign(global)) + "\n";
  }
  // The manifest's form: the base64 of the signature file.
  std::string sign_for_manifest(crypto::ByteView content, bool prehashed) const {
    return crypto::base64_encode(crypto::bytes_of(sign(content, prehashed)));
  }

 private:
  crypto::ByteView key_id() const { return crypto::ByteView(pair_.public_key()).first(8); }
  std::string key_id_text() const {
    std::string text = crypto::hex_encode(key_id());
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  }

  crypto::Ed25519KeyPair pair_;
};

}  // namespace updater::testing

/*
 * Compares PBKDF2 with HMAC-SHA-512 against fixed outputs, passing password and salt as raw bytes
 * and reading the result as hex. The cases vary the iteration count, the input lengths and the
 * output length.
 */
#include "platform/crypto/pbkdf2.hpp"

#include <gtest/gtest.h>

#include "platform/crypto/hex.hpp"

namespace crypto {
namespace {

TEST(Pbkdf2HmacSha512, MatchesKnownOutputs) {
  struct Case {
    std::string_view password;
    std::string_view salt;
    std::uint32_t iterations;
    std::size_t length;
    std::string_view output;
  };
  // One iteration gives the first HMAC result alone; two is the smallest count that XORs a second
  // one into it.
  for (const Case& c : {
           Case{"password", "salt", 1, 64,
                "867f70cf1ade02cff3752599a3a53dc4af34c7a669815ae5d513554e1c8cf252"
                "c02d470a285a0501bad999bfe943c08f050235d7d68b1da55e63f73b60a57fce"},
           Case{"password", "salt", 2, 64,
                "e1d9c16aa681708a45f5c7c4e215ceb66e011a2e9f0040713f18aefdb866d53c"
                "f76cab2868a39b9f7840edce4fef5a82be67335c77a6068e04112754f27ccf4e"},
           Case{"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 64,
                "8c0511f4c6e597c6ac6315d8f0362e225f3c501495ba23b868c005174dc4ee71"
                "115b59f9e60cd9532fa33e0f75aefe30225c583a186cd82bd4daea9724a3d3b8"},
           // An empty password and a length that is no multiple of the digest size.
           Case{"", "mnemonic", 2048, 20, "4ed8d4b17698ddeaa1f1559f152f87b5d472f725"},
       }) {
    // Comparing the hex text checks the output length too: 20 bytes must give exactly 40 digits.
    EXPECT_EQ(hex_encode(pbkdf2_hmac_sha512(bytes_of(c.password), bytes_of(c.salt), c.iterations,
                                            c.length)),
              c.output)
        << c.password << " " << c.iterations;
  }
}

}  // namespace
}  // namespace crypto

/*
 * Checks, in a database of its own, that insert_validator_once adds a peer the first time and
 * afterwards answers false, which is a normal result and not an error.
 */
#include "src/node/requests/validator_store.hpp"

#include <gtest/gtest.h>

#include <random>

#include "src/store/db.hpp"
#include "src/store/validators.hpp"

namespace node {
namespace {

TEST(ValidatorStore, AValidatorIsStoredOnceHoweverOftenItIsNamed) {
  std::random_device random;
  const std::string name =
      "mvtest_validators_" + std::to_string(random()) + std::to_string(random());
  auto db = *store::connect_database_at(store::database_uri(), name);
  records::Validator validator;
  validator.peerid =
      *records::PeerId::from_text("12D3KooW9tJMax94Lrqw7Y5Qw36viGQAS2gTEPQ5Wg1vTk7xPfQs");
  validator.waiting = 7;
  validator.ip = "127.0.0.1";
  // The copy differs in its peer id alone, which must be enough for a second record.
  records::Validator other = validator;
  other.peerid = *records::PeerId::from_text("QmVMMKg3r23SLroK7LTp67W5wb77whTbG8wycPbPGejC7H");

  EXPECT_EQ(insert_validator_once(db, validator), true);
  EXPECT_EQ(insert_validator_once(db, validator), false);
  EXPECT_EQ(insert_validator_once(db, other), true);
  // Read first, then drop, then assert: a failed ASSERT returns from the test at once and would
  // leave the database behind.
  const auto stored = store::find_validators(db);
  (void)db.drop();
  ASSERT_TRUE(stored.has_value());
  ASSERT_EQ(stored->size(), 2U);
  EXPECT_EQ((*stored)[0], validator);
  EXPECT_EQ((*stored)[1], other);
}

}  // namespace
}  // namespace node

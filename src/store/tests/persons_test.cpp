// The persons against the development database: a person stored with its element types and
// found by its exact wallet only.
#include "src/store/persons.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/records/value_forms_json.hpp"
#include "src/store/collections.hpp"
#include "src/store/documents.hpp"
#include "src/store/tests/db_fixture.hpp"

namespace store {
namespace {

using namespace store::testing;

TEST_F(StoreDb, APersonIsStoredWithItsElementTypesAndFoundByItsExactWallet) {
  const records::Person person{std::string(kAlice), *records::parse_amount_text("12.5"), {"t1"}};
  insert(kPersons, person_to_document(person));
  EXPECT_EQ(stored_shapes(kPersons),
            std::vector<std::string>{"_id:other,wallet:str,balance:str,trxs_hashes:[0:str]"});
  EXPECT_EQ(find_person(database(), kAlice).value(), std::optional(person));
  EXPECT_EQ(find_person(database(), std::string(kAlice) + " ").value(), std::nullopt);
}

}  // namespace
}  // namespace store

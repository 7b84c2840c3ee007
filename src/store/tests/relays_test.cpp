// The relays against the development database: stored with their element types and read back,
// and the messages of relays that do not read, which reach the user.
#include "src/store/relays.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/store/collections.hpp"
#include "src/store/documents.hpp"
#include "src/store/tests/db_fixture.hpp"

namespace store {
namespace {

using namespace store::testing;

TEST_F(StoreDb, RelaysAreStoredWithTheirElementTypesAndReadBack) {
  // The parsed id is dereferenced directly, so kPeer has to be valid peer id text.
  const auto peer = *p2p::PeerId::from_text(kPeer);
  const records::Relay named{peer, "relay wallet", "/ip4/127.0.0.1/tcp/4001"};
  const records::Relay unnamed{std::nullopt, "listed wallet", "/ip4/127.0.0.1/tcp/4002"};
  insert(kRelay, relay_to_document(named));
  insert(kRelay, relay_to_document(unnamed));
  // The _id is not part of the converted relay and appears once it is inserted. The second shape
  // shows the absent peer id kept as a null element.
  EXPECT_EQ(stored_shapes(kRelay),
            (std::vector<std::string>{"_id:other,peerid:str,wallet:str,addr:str",
                                      "_id:other,peerid:null,wallet:str,addr:str"}));
  // The lists are compared in order, so the relays have to come back as they were inserted.
  EXPECT_EQ(find_relays(database(), RelayList::kInUse).value(), (std::vector{named, unnamed}));
}

TEST_F(StoreDb, RelayReadMessagesThatReachTheUser) {
  // Each case spoils one field of a relay that otherwise reads. An empty peerid string is an
  // invalid value, unlike null, which means no peer id. Binary in a string's place is reported as
  // an invalid value, where a number or a map is an invalid type.
  const std::vector<std::pair<Fields, std::string>> cases = {
      {with(relay_fields(), "peerid", text("")),
       "invalid value: string \"\", expected valid peer id"},
      {with(relay_fields(), "peerid", int32(5)),
       "invalid type: integer `5`, expected valid peer id"},
      {without(relay_fields(), "wallet"), "missing field `wallet`"},
      {with(relay_fields(), "wallet", real(7.0)),
       "invalid type: floating point `7.0`, expected a string"},
      {with(relay_fields(), "addr", document({})), "invalid type: map, expected a string"},
      {with(relay_fields(), "addr", binary(0, {0xff})),
       "invalid value: byte array, expected a string"},
  };
  for (const auto& [fields, message] : cases) {
    // The empty filter matches every document. Without this step the bad relay of the previous
    // case would still be there and could supply the error.
    ASSERT_TRUE(database().collection(kRelay).delete_many(mongo::Document()));
    insert(kRelay, build(fields));
    EXPECT_EQ(find_relays(database(), RelayList::kInUse).error(),
              (Error{ErrorKind::kDeserialize, message}));
  }
}

}  // namespace
}  // namespace store

#include "src/store/collections.hpp"

namespace store {

mongo::Document newest_first() {
  mongo::Document sort;
  sort.append_int32("header.number", -1);
  return sort;
}

}  // namespace store

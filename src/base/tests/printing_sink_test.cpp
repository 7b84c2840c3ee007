/*
 * Feeds text and JSON events to a sink over a string stream and compares the whole output, so
 * order, spacing, escaping and line ends all count.
 */
#include "src/base/printing_sink.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace base {
namespace {

TEST(PrintingSink, OneLinePerEventWithTheJsonPayload) {
  std::ostringstream out;
  PrintingSink sink(out);
  sink.emit_text("status", "Check your internet...");
  sink.emit_text("error", "say \"no\"\n");
  sink.emit_event("mempool", EventPayload::json("[]"));
  EXPECT_EQ(out.str(),
            "status \"Check your internet...\"\n"
            "error \"say \\\"no\\\"\\n\"\n"
            "mempool []\n");
}

}  // namespace
}  // namespace base

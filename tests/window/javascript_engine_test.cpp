// The window's JavaScript engine in a process with the window program's libraries. The engine
// is a system C++ library built without run-time type information; were it to call our
// sanitized copies of the C++ library's inline functions in place of its own, their type checks
// would take its objects for foreign ones and end the process as it tears a VM down.

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <memory>

namespace {

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

TEST(JavaScriptEngine, RunsAndTearsDownAContext) {
  std::unique_ptr<JSCContext, Unref> context(jsc_context_new());
  std::unique_ptr<JSCValue, Unref> sum(jsc_context_evaluate(context.get(), "20 + 22", -1));
  EXPECT_EQ(jsc_value_to_int32(sum.get()), 42);
}

}  // namespace

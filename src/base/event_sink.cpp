/*
 * Renders a payload as JSON: finished JSON is returned untouched, text goes through the records
 * writer.
 */
#include "src/base/event_sink.hpp"

#include "src/records/json_writer.hpp"

namespace base {

std::string EventPayload::json_text() const {
  if (form == Form::kJson) {
    return value;
  }
  std::string out;
  records::write_json_string(out, value);
  return out;
}

}  // namespace base

#include "platform/shell/json_text.hpp"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace shell {

std::string json_string(std::string_view text) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
  std::string out(buffer.GetString(), buffer.GetSize());
  // U+2028 and U+2029 end a line inside older script engines' string literals.
  for (std::size_t at; (at = out.find("\xE2\x80\xA8")) != std::string::npos;)
    out.replace(at, 3, "\\u2028");
  for (std::size_t at; (at = out.find("\xE2\x80\xA9")) != std::string::npos;)
    out.replace(at, 3, "\\u2029");
  return out;
}

}  // namespace shell

/*
 * Decides from an entry's name and attributes alone whether it is a folder or a link, and which
 * flat file name remains.
 */
#include "src/node/bootstrap/zip_entry_rules.hpp"

namespace node {

bool is_folder_name(std::string_view name) {
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

bool is_unix_symlink(const zip::Entry& entry) {
  // A regular file's mode such as 0x81A4 has one of these two bits, so the test compares against
  // the whole mask.
  constexpr std::uint16_t kLinkBits = 0xA000;
  return entry.host_system == zip::kHostUnix && entry.external_attributes != 0 &&
         (entry.unix_mode() & kLinkBits) == kLinkBits;
}

std::optional<std::string_view> last_component(std::string_view name) {
  std::size_t separator = name.find_last_of("/\\");
  // Without a separator the whole name counts; after a trailing one nothing is left, and the name
  // is refused.
  std::string_view last = separator == std::string_view::npos ? name : name.substr(separator + 1);
  if (last.empty() || last == "." || last == ".." || last.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  return last;
}

}  // namespace node

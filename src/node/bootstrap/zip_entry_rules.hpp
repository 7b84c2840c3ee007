// Which archive entries the extraction writes, and under which name.
#pragma once

#include <optional>
#include <string_view>

#include "platform/zip/entry.hpp"

namespace node {

// A name ending with a slash or a backslash names a folder.
bool is_folder_name(std::string_view name);

// A symbolic link made on a Unix host: external attributes not 0, and the mode in their upper 16
// bits has both bits of 0xA000 set. Entries of other hosts are never links.
bool is_unix_symlink(const zip::Entry& entry);

// The last component of `name`, components being separated by slashes and backslashes; nothing
// when that component is empty, "." or "..", or holds a NUL byte, so that the result is always
// a plain file name inside the target folder.
std::optional<std::string_view> last_component(std::string_view name);

}  // namespace node

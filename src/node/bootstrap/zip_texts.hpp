// The texts of the dump archive extraction.
#pragma once

#include <string_view>

namespace node {

// Results that stop the extraction.
inline constexpr std::string_view kCreateOutputDirectoryFailed =
    "Failed to create output directory";
inline constexpr std::string_view kOpenZipFailed = "Failed to open zip file";
inline constexpr std::string_view kInvalidZipFormat = "Invalid zip file format";
// The result when an entry that was to be written could not be: the other entries are written,
// but the dump is incomplete and must not be restored as if it were whole.
inline constexpr std::string_view kEntriesFailed = "Failed to extract zip entries";
// Followed by the declared sum, kDeclaredBytes, the allowance and kAllowedBytes.
inline constexpr std::string_view kTooLarge = "Zip file too large to extract: ";
inline constexpr std::string_view kDeclaredBytes = " bytes declared, ";
inline constexpr std::string_view kAllowedBytes = " bytes allowed";

// Statuses, each followed by a path or an entry's name.
inline constexpr std::string_view kExtractingZip = "Extracting zip file: ";
inline constexpr std::string_view kExtractingFile = "Extracting file: ";
inline constexpr std::string_view kExtractingTo = "Extracting to: ";
// Followed by the entry's name, " (", the reason and ")".
inline constexpr std::string_view kEntryFailed = "Failed to extract file: ";
inline constexpr std::string_view kZipExtracted = "Zip File Of Blockchain Extracted";

}  // namespace node

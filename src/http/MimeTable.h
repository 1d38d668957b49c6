// The fixed extension-to-media-type table; the lookup in MimeTypes.cpp indexes it once.
#pragma once

#include <span>
#include <string_view>

namespace HTTPServerModule::detail {

struct MimeTableRow {
  std::string_view type;  // "top/subtype", lower case, no parameters
  std::string_view keys;  // extensions sharing this type, separated by single blanks
};

// All rows in table order; the storage is static.
std::span<const MimeTableRow> mimeTable();

}  // namespace HTTPServerModule::detail

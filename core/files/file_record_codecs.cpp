// The readers and writers of the file records that operations answer with, compiled once.
#include "core/files/directory_listing.hpp"
#include "core/files/file_content.hpp"
#include "core/files/file_image.hpp"
#include "core/files/file_navigation.hpp"

namespace vesk::core::files {

VESK_JSON_DEFINE_CODEC(DirectoryListing);
VESK_JSON_DEFINE_CODEC(FileText);
VESK_JSON_DEFINE_CODEC(FileImage);
VESK_JSON_DEFINE_CODEC(FileMatch);

}  // namespace vesk::core::files

#include "core/register/archive_listers.h"

namespace mox::registration {

// Archives are registered as plain files until the listers read their
// headers.
std::uint64_t selfExtractorOffset(platform::DriveFile&) { return 0; }

void listArchive(ArchiveKind, platform::DriveFile&, std::uint64_t, ArchiveListingContext&) {}

}  // namespace mox::registration

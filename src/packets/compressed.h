// Compressed packet files: a small container of stored and imploded blocks,
// expanded in place into a plain packet file before the file is walked.
#pragma once

#include <string>
#include <vector>

#include "packets/packet_scope.h"
#include "packets/compressed_container.h"

namespace tarvelin {

// Expands the compressed packet file at `path` through TEMP.NET of the
// selected network's directory, which then takes the file's name. Returns
// true when the file now holds the expanded packets. When the expansion
// cannot complete, the file stays byte for byte as it was, TEMP.NET is
// removed, one line names the file and the fault, and false comes back: the
// file must not be walked. The compressed bytes are read from `source`: the
// path itself, or the file a link within the directory at `path` leads to,
// which the expansion then replaces; neither is opened through a link.
bool expandCompressedFile(const PacketScope& scope, const std::string& path, const std::string& source);
inline bool expandCompressedFile(const PacketScope& scope, const std::string& path) {
  return expandCompressedFile(scope, path, path);
}

// Deletes the TEMP.NET that an earlier run, stopped half-way through an
// expansion, left in the network directory (in any spelling), so that each
// expansion of the pass makes its TEMP.NET afresh under the name as spelled.
// The pass calls it once, before its first file, with the plain files its
// one listing of the directory found (`listed`, any that match "*.NET"): the
// name is resolved once per run, not by a scan of the directory per
// expansion, and the pass lists the directory once for this and its files.
void removeExpansionLeftovers(const PacketScope& scope,
                              const std::vector<platform::Platform::FoundFile>& listed);

}  // namespace tarvelin

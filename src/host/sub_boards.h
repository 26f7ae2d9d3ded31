// SUBS.DAT, the sub-boards' network memberships (from SUBS.XTR, or from
// SUBS.DAT itself where SUBS.XTR is absent) and the lookup of a membership by
// network and numeric sub-type.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "host/host_data.h"
#include "platform/platform.h"
#include "core/console.h"
#include "host/host_records.h"

namespace tarvelin {

// Loads SUBS.DAT of the data directory `dataDirectory` (which ends in a path
// separator or is empty) into `data.subBoards`: one sub-board per whole
// 63-byte record. When the file cannot be opened, prints "\n%s not found.\n"
// with its path and ends the run with exit code 1, without clean-up or
// hand-off.
void loadSubBoards(HostData& data, platform::Platform& os, Console& console, const std::string& dataDirectory);

// Builds a SubExtra record per loaded sub-board and the membership table:
// from SUBS.XTR when the data directory holds one (printing
// "Unknown network '%s' in SUBS.XTR\n" for each membership line it cannot
// use), otherwise from the network and sub-type of each SUBS.DAT record,
// completed by the per-network subscriber lists. A SUBS.XTR that is there
// but cannot be opened or read is named on `console` and taken as missing
// (text_file.h). Indexes the memberships for
// `findMembership`. Network names and directories come from the host's
// network table `networks`.
void buildMemberships(HostData& data, platform::Platform& os, Console& console,
                      std::span<const NetworkRecord> networks, const std::string& dataDirectory);

// The first membership in table order of network `networkIndex` with numeric
// sub-type `typeNumber`; null for sub-type 0 or when none matches.
SubNetEntry* findMembership(HostData& data, int16_t networkIndex, uint16_t typeNumber);
const SubNetEntry* findMembership(const HostData& data, int16_t networkIndex, uint16_t typeNumber);

}  // namespace tarvelin

// The per-network subscriber lists that complete the memberships taken from
// SUBS.DAT: ALLOW.NET and SUBS.PUB set flag bits, NNALL.NET and NN<type>.NET
// name the system that hosts a sub-type.
#pragma once

#include <span>

#include "host/host_data.h"
#include "platform/platform.h"
#include "core/console.h"
#include "host/host_records.h"

namespace tarvelin {

// For every network of the host's table `networks`, in its directory: each sub-type listed in
// ALLOW.NET sets bit 0 (value 1) and each listed in SUBS.PUB sets bit 1
// (value 2) of the first membership of that network and sub-type; each line
// of NNALL.NET ("<sub-type> <host>") sets that membership's host. Then every
// membership still without a host takes the first number in its network's
// NN<type>.NET. Missing files are passed over in silence; one that is there
// but cannot be opened or read is named on `console` (text_file.h) and
// passed over as if it were missing.
void applySubscriberLists(HostData& data, platform::Platform& os, Console& console,
                          std::span<const NetworkRecord> networks);

}  // namespace tarvelin

#include "driver/host_config.h"

#include "run/fatal.h"
#include "fileio/shared_file.h"

namespace tarvelin {

void loadHostConfig(RunContext& ctx) {
  fileio::Stream in = fileio::openStream(ctx.os, "CONFIG.DAT", "rb");
  if (!in) {
    ctx.console.warn("CONFIG.DAT not found in %s (the current directory; the board runs tarvelin in "
                     "its main directory); nothing metered, handing off with .0",
                     ctx.os.currentDirectory().c_str());
    reportFileError(ctx.console, "CONFIG.DAT", FileErrorForm::NotFound, true);
  }
  // A shorter file leaves zero bytes after what it holds.
  ctx.config.bytes.fill(0);
  fileio::readStream(ctx.config.bytes.data(), 1, ctx.config.bytes.size(), in);
  fileio::closeStream(in);
}

void loadNetworkTable(RunContext& ctx) {
  ctx.networks.clear();
  std::string path = ctx.config.dataDirectory() + "NETWORKS.DAT";
  fileio::Stream in = fileio::openStream(ctx.os, path, "rb");
  if (!in) return;
  int64_t length = in->file().size();
  size_t count = length > 0 ? static_cast<size_t>(length) / NetworkRecord::kSize : 0;
  if (count > 0) {
    // Numbers are 16 bits wide: records past 32767 can never be selected.
    if (count > 32768) count = 32768;
    std::vector<uint8_t> image = guardedAlloc(static_cast<int32_t>(count * NetworkRecord::kSize));
    size_t got = fileio::readStream(image.data(), NetworkRecord::kSize, count, in);
    ctx.networks.reserve(got);
    for (size_t i = 0; i < got; ++i)
      ctx.networks.push_back(NetworkRecord::decode(
          std::span<const uint8_t>(image).subspan(i * NetworkRecord::kSize, NetworkRecord::kSize)));
  }
  fileio::closeStream(in);
}

void selectNetwork(RunContext& ctx, int16_t number) {
  if (number < 0 || static_cast<size_t>(number) >= ctx.networks.size()) return;
  ctx.select(number);
}

}  // namespace tarvelin

#include "viewer/output_file.h"

namespace tarvelin::viewer {

bool writeNewFile(platform::Platform& os, const std::string& path, const std::string& text) {
  platform::OpenFlags flags;
  flags.access = platform::Access::WriteOnly;
  flags.create = true;
  flags.truncate = true;
  std::unique_ptr<platform::File> file = os.open(path, flags, nullptr);
  if (!file) return false;
  bool ok = file->write(text.data(), text.size()) == static_cast<int64_t>(text.size());
  return file->close() && ok;
}

bool replaceFile(platform::Platform& os, const std::string& path, const std::string& text, std::string& why) {
  // The temporary's name ends in .tmp: a collector that reads *.prom, or a
  // web server's listing of *.html, passes it over.
  const std::string temp = path + ".tmp";
  if (writeNewFile(os, temp, text) && os.rename(temp, path)) return true;
  why = os.errorText();
  os.remove(temp);
  return false;
}

}  // namespace tarvelin::viewer

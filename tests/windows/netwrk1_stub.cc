// The Windows stand-in for the real processor NETWRK1.EXE: prints
// "NETWRK1.EXE ran with: " and its arguments, as the demo host's Linux stub
// does, and exits with the number in NETWRK1_EXIT (0 when it is unset).
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  _setmode(_fileno(stdout), _O_BINARY);  // a line feed, as the Linux stub prints
  std::string line = "NETWRK1.EXE ran with:";
  for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
  line += "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  const char* code = std::getenv("NETWRK1_EXIT");
  return code ? std::atoi(code) : 0;
}

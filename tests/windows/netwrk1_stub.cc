// The Windows stand-in for the real processor NETWRK1.EXE: prints
// "NETWRK1.EXE ran with: " and its arguments, as the demo host's Linux stub
// does, and exits with the number in NETWRK1_EXIT (0 when it is unset);
// with NETWRK1_NEEDS_OUTPUT set, with 99 when the standard output it was
// given names nothing.
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <cstdlib>
#include <string>
#include <windows.h>

int main(int argc, char** argv) {
  _setmode(_fileno(stdout), _O_BINARY);  // a line feed, as the Linux stub prints
  std::string line = "NETWRK1.EXE ran with:";
  for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
  line += "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  if (std::getenv("NETWRK1_NEEDS_OUTPUT")) {
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    ::SetLastError(NO_ERROR);
    if (out == nullptr || out == INVALID_HANDLE_VALUE ||
        (::GetFileType(out) == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR))
      return 99;
  }
  const char* code = std::getenv("NETWRK1_EXIT");
  return code ? std::atoi(code) : 0;
}

// Holds a file open for reading without delete sharing, as a virus scanner, a backup or a sync
// agent does, so that a test can see a commit wait it out or fail cleanly.
//   hold_file PATH MILLISECONDS
// Prints "held" once the file is open, then holds it that long, or until its standard input ends
// when MILLISECONDS is 0. Exit status 1 when the file cannot be opened, 2 for bad usage.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <shellapi.h>

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc != 3) {
    std::fprintf(stderr, "usage: hold_file PATH MILLISECONDS\n");
    return 2;
  }
  const auto hold_ms = static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10));
  const HANDLE file = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  LocalFree(argv);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "hold_file: cannot open (error %lu)\n", GetLastError());
    return 1;
  }
  std::puts("held");
  std::fflush(stdout);
  if (hold_ms > 0) {
    Sleep(hold_ms);
  } else {
    while (std::getchar() != EOF) {
    }
  }
  CloseHandle(file);
  return 0;
}

// One issuance in a process of its own, for tests that run several at once. It can stop before a
// chosen file operation until its parent says "go" on stdin, and make a chosen operation fail.
//   commit_child CA_FOLDER OUTPUT_FOLDER NOW [pause=OP:SUFFIX:NTH] [fail=OP:SUFFIX:NTH]
// OP is read, read_back, open, write, flush, close, hold, rename, remove, lock or flush_folder;
// SUFFIX is the end of the operation's path ("-" for any); NTH counts the matching operations
// from 1. Prints "paused PASSWORD" at the pause and, at the end, "result", "password", "message"
// lines.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "diag/gen_error.h"
#include "engine/generator.h"
#include "platform/platform.h"
#include "platform/test_seams.h"

namespace {

struct operation_match {
  std::string op;
  std::wstring suffix;
  int nth = 0;
  int seen = 0;
};

operation_match g_pause;
operation_match g_failure;
int64_t g_now = 0;

const char* op_name(platform_file_op op) {
  switch (op) {
    case platform_file_op::open_for_reading:
      return "read";
    case platform_file_op::open_for_writing:
      return "open";
    case platform_file_op::write:
      return "write";
    case platform_file_op::flush:
      return "flush";
    case platform_file_op::close:
      return "close";
    case platform_file_op::rename:
      return "rename";
    case platform_file_op::remove:
      return "remove";
    case platform_file_op::hold:
      return "hold";
    case platform_file_op::read_back:
      return "read_back";
    case platform_file_op::create_directory:
      return "create_directory";
    case platform_file_op::flush_folder:
      return "flush_folder";
    case platform_file_op::lock_folder:
      return "lock";
  }
  return "";
}

operation_match parse_match(const char* text) {
  operation_match match;
  const std::string option = text;
  const std::size_t first = option.find(':');
  const std::size_t second = option.rfind(':');
  match.op = option.substr(0, first);
  const std::string suffix = option.substr(first + 1, second - first - 1);
  match.suffix = suffix == "-" ? L"" : std::wstring(suffix.begin(), suffix.end());
  match.nth = std::atoi(option.c_str() + second + 1);
  return match;
}

bool ends_with(const wchar_t* path, const std::wstring& suffix) {
  if (suffix.empty()) {
    return true;
  }
  const std::size_t len = path != nullptr ? std::wcslen(path) : 0;
  return len >= suffix.size() && suffix.compare(0, suffix.size(), path + len - suffix.size()) == 0;
}

bool matches(operation_match* match, platform_file_op op, const wchar_t* path) {
  if (match->nth == 0 || match->op != op_name(op) || !ends_with(path, match->suffix)) {
    return false;
  }
  return ++match->seen == match->nth;
}

bool on_file_operation(platform_file_op op, const wchar_t* path) {
  if (matches(&g_pause, op, path)) {
    std::printf("paused %s\n", p12_password);
    std::fflush(stdout);
    char line[16];
    if (std::fgets(line, sizeof line, stdin) == nullptr) {
      std::exit(3);
    }
  }
  return matches(&g_failure, op, path);
}

int64_t test_now() { return g_now; }

std::wstring widen(const char* text) {
  const std::string narrow = text;
  return std::wstring(narrow.begin(), narrow.end());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: commit_child CA_FOLDER OUTPUT_FOLDER NOW [pause=..] [fail=..]\n");
    return 2;
  }
  for (int i = 4; i < argc; ++i) {
    if (std::strncmp(argv[i], "pause=", 6) == 0) {
      g_pause = parse_match(argv[i] + 6);
    } else if (std::strncmp(argv[i], "fail=", 5) == 0) {
      g_failure = parse_match(argv[i] + 5);
    }
  }
  g_now = std::strtoll(argv[3], nullptr, 10);
  platform_set_clock(test_now);
  platform_set_fault_hook(on_file_operation);

  const std::wstring ca_folder = widen(argv[1]);
  const std::wstring ca_cert = ca_folder + L"/cacert.dll";
  const std::wstring ca_key = ca_folder + L"/cakey.dll";
  const std::wstring output = widen(argv[2]);
  const generator_params request{ca_cert.c_str(), ca_key.c_str(), nullptr, output.c_str(),
                                 P12_FORMAT_AES256};
  static char message[GEN_ERROR_MESSAGE_SIZE];
  static char details[GEN_ERROR_DETAILS_SIZE];
  static wchar_t out_path[PLATFORM_PATH_SIZE];
  const int result =
      generate_certificate_ex(&request, "server.example.cz", "ACME", "12345678", ".",
                              "Dlouha 5, Praha, 110 00", "it@acme.cz", message, details, out_path);
  std::printf("result %d\npassword %s\nmessage %s\n", result, p12_password, message);
  return 0;
}

/*
 * Runs one certificate issuance per call against CA fixture files copied into a scratch folder,
 * then checks the outcome whatever the input was. The constructor makes the folder, the shared key
 * pair and the passphrase copy. A fuzz target may overwrite CA files with write_file and put them
 * back with restore_fixture. issue calls the engine and aborts through fuzz_violation on any
 * broken rule.
 */
#include "fuzz/support/issuance_harness.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "diag/gen_error.h"
#include "engine/ca_file_names.h"
#include "engine/certificate.h"
#include "engine/generator.h"
#include "engine/test_seams.h"
#include "platform/platform.h"

namespace {

const std::filesystem::path FIXTURES = QUILLON_FUZZ_FIXTURES;

// Fixture file and the name the engine looks for.
struct fixture_file {
  const char* fixture;
  const char* installed;
};
// restore_fixture looks files up by their installed name; a name not in this table aborts.
constexpr fixture_file FIXTURE_FILES[] = {
    {"cacert.pem", CA_CERT_FILE_NAME_NARROW},
    {"cakey.pem", CA_KEY_FILE_NAME_NARROW},
    {"cakey.pass", CA_PASSPHRASE_FILE_NAME_NARROW},
};

std::string read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  // A missing or unreadable fixture leaves the stream failed, which aborts instead of yielding an
  // empty text.
  if (!in) {
    fuzz_violation("cannot read fixture " + path.string());
  }
  return contents.str();
}

bool contains(const char* text, const std::string& needle) {
  // An empty needle never matches, so an empty passphrase does not flag every message.
  return !needle.empty() && std::strstr(text, needle.c_str()) != nullptr;
}

bool starts_with_any(const char* text, std::initializer_list<const char*> prefixes) {
  for (const char* prefix : prefixes) {
    if (std::strncmp(text, prefix, std::strlen(prefix)) == 0) {
      return true;
    }
  }
  return false;
}

// The error buffers are exactly as large as the caller's, so ASan sees any write past them.
struct error_buffers {
  std::unique_ptr<char[]> message{new char[GEN_ERROR_MESSAGE_SIZE]};
  std::unique_ptr<char[]> details{new char[GEN_ERROR_DETAILS_SIZE]};
  std::unique_ptr<wchar_t[]> out_path{new wchar_t[PLATFORM_PATH_SIZE]};
};

void check_terminated(const error_buffers& buffers) {
  // Each buffer must hold a NUL somewhere within its size; a text that fills it to the last byte
  // without one fails.
  if (std::memchr(buffers.message.get(), '\0', GEN_ERROR_MESSAGE_SIZE) == nullptr) {
    fuzz_violation("message not terminated within its buffer");
  }
  if (std::memchr(buffers.details.get(), '\0', GEN_ERROR_DETAILS_SIZE) == nullptr) {
    fuzz_violation("details not terminated within its buffer");
  }
  if (std::wmemchr(buffers.out_path.get(), L'\0', PLATFORM_PATH_SIZE) == nullptr) {
    fuzz_violation("out path not terminated within its buffer");
  }
}

void check_owner_only(const std::filesystem::path& path) {
  struct stat status {};
  // The permission bits must be exactly 0600; a missing file fails as well.
  if (stat(path.c_str(), &status) != 0 || (status.st_mode & 0777) != 0600) {
    fuzz_violation(path.string() + " is missing or not owner-only");
  }
}

}  // namespace

// RAM-backed when the system has /dev/shm: thousands of runs per minute write there.
std::filesystem::path make_scratch_folder() {
  const std::filesystem::path base = std::filesystem::exists("/dev/shm")
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
  // mkdtemp replaces the six X characters in place, which is why the pattern is a mutable string.
  std::string pattern = (base / "quillon-fuzz-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    fuzz_violation("cannot make the scratch folder");
  }
  return pattern;
}

void fuzz_violation(const std::string& what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
  std::abort();
}

issuance_harness::issuance_harness()
    : folder_(make_scratch_folder()), key_pair_(EVP_RSA_gen(RSA_KEY_BITS)) {
  if (key_pair_ == nullptr) {
    fuzz_violation("cannot make the key pair");
  }
  engine_set_key_pair(key_pair_);
  for (const fixture_file& file : FIXTURE_FILES) {
    restore_fixture(file.installed);
  }
  const std::string pass_file = read_whole_file(FIXTURES / "cakey.pass");
  // Only the first line of the passphrase file counts, up to the first CR or LF; issue searches
  // the error texts for it.
  passphrase_ = pass_file.substr(0, pass_file.find_first_of("\r\n"));
}

issuance_harness::~issuance_harness() {
  // The seam is cleared before the key is freed, so the engine is never left holding a freed
  // pointer.
  engine_set_key_pair(nullptr);
  EVP_PKEY_free(key_pair_);
  std::error_code ignored;
  // The error_code overload reports a failure instead of throwing it.
  std::filesystem::remove_all(folder_, ignored);
}

// Plain system calls: a stream would allocate and fill its buffer on every run.
void issuance_harness::write_file(const char* name, const uint8_t* data, std::size_t size) const {
  const int fd = open((folder_ / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) {
    fuzz_violation(std::string("cannot open ") + name);
  }
  // A short write counts as a failure; the descriptor is closed before aborting either way.
  const bool written = write(fd, data, size) == static_cast<ssize_t>(size);
  if (close(fd) != 0 || !written) {
    fuzz_violation(std::string("cannot write ") + name);
  }
}

void issuance_harness::restore_fixture(const char* name) const {
  for (const fixture_file& file : FIXTURE_FILES) {
    if (std::strcmp(file.installed, name) == 0) {
      const std::string contents = read_whole_file(FIXTURES / file.fixture);
      write_file(name, reinterpret_cast<const uint8_t*>(contents.data()), contents.size());
      return;
    }
  }
  fuzz_violation(std::string("no fixture for ") + name);
}

void issuance_harness::issue(std::initializer_list<const char*> allowed_steps) const {
  const std::wstring ca_cert = (folder_ / CA_CERT_FILE_NAME).wstring();
  const std::wstring ca_key = (folder_ / CA_KEY_FILE_NAME).wstring();
  const std::filesystem::path output = folder_ / "out";
  const std::wstring output_dir = output.wstring();
  const generator_params request{ca_cert.c_str(), ca_key.c_str(), nullptr, output_dir.c_str(),
                                 P12_FORMAT_AES256};
  error_buffers buffers;
  // The password buffer is first filled with 'x'. A success must then write a terminated
  // 12-character password over it, and a failure must wipe every byte; leftover 'x' bytes reveal
  // either lapse.
  std::memset(p12_password, 'x', P12_PASSWORD_SIZE);

  // The customer values are fixed; what varies between runs is the content of the CA files in the
  // scratch folder.
  const int result = generate_certificate_ex(
      &request, "fuzz.example.cz", "ACME", "12345678", ".", "Dlouha 5, Praha, 110 00", "it@acme.cz",
      buffers.message.get(), buffers.details.get(), buffers.out_path.get());

  check_terminated(buffers);
  const char* message = buffers.message.get();
  const char* details = buffers.details.get();
  if (contains(message, passphrase_) || contains(details, passphrase_)) {
    fuzz_violation("the CA passphrase appears in the error record");
  }

  // The output folder is listed before the checks, since both branches judge what the run left
  // there.
  std::vector<std::filesystem::path> outputs;
  if (std::filesystem::exists(output)) {
    for (const auto& entry : std::filesystem::directory_iterator(output)) {
      outputs.push_back(entry.path());
    }
  }
  if (result == 1) {
    if (message[0] != '\0' || details[0] != '\0' || buffers.out_path[0] == L'\0') {
      fuzz_violation("success with an error text or without the .p12 path");
    }
    // Byte 12 must be the terminator and strlen must give 12, so the password is exactly 12
    // characters.
    if (p12_password[12] != '\0' || std::strlen(p12_password) != 12) {
      fuzz_violation("success without a 12-character password");
    }
    if (outputs.size() != 2) {
      fuzz_violation("success without exactly the .p12 and the .pem");
    }
    // The names follow "Txlane" + company + IČO: "Txlane" + "ACME" + "12345678".
    check_owner_only(output / "TxlaneACME12345678.p12");
    check_owner_only(output / "TxlaneACME12345678.pem");
  } else {
    if (result != 0) {
      fuzz_violation("result neither 0 nor 1");
    }
    // The step texts are compared as prefixes, so the message may go on with details after the
    // step.
    if (!starts_with_any(message, allowed_steps)) {
      fuzz_violation(std::string("failure at an unexpected step: ") + message);
    }
    for (std::size_t i = 0; i < P12_PASSWORD_SIZE; ++i) {
      if (p12_password[i] != '\0') {
        fuzz_violation("p12_password not wiped after a failure");
      }
    }
    if (buffers.out_path[0] != L'\0') {
      fuzz_violation("failure with an out path");
    }
    if (!outputs.empty()) {
      fuzz_violation("failure left " + outputs.front().string());
    }
  }
  // Only reached when no check aborted; removing the outputs leaves the folder empty for the next
  // call.
  for (const auto& path : outputs) {
    std::filesystem::remove(path);
  }
}

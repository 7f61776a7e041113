// Benchmark of one issuance. RSA-2048 key generation dominates an issuance and varies several-fold
// from run to run, so every round times, interleaved: the engine in both formats with its stages
// (key generation, flushes, read-back check) split by the timing trace, a bare key generation,
// the work outside key generation done bare (the floor of the engine's own time) in both formats,
// and the same issuance done with the openssl command line. Then the peak memory of one issuance,
// in separate processes.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/rsa.h>

#include "bench/bare_issuance.h"
#include "bench/child_process.h"
#include "bench/disk_scratch.h"
#include "bench/openssl_heap.h"
#include "bench/statistics.h"
#include "bench/targets.h"
#include "bench/timing_trace.h"
#include "diag/gen_error.h"
#include "engine/ca_file_names.h"
#include "engine/generator.h"
#include "engine/request_rules.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;
using bench_clock = std::chrono::steady_clock;
using samples = std::vector<double>;

// Number of timed rounds without --rounds. One extra warm-up round runs before them and its
// samples are discarded.
constexpr int DEFAULT_ROUNDS = 40;
// Key size of the bare key generation and of the floor's pre-made key pair. The openssl commands
// spell the same size separately as rsa:2048.
constexpr int RSA_BITS = 2048;

// A throwaway CA made per run; the passphrase has the deployment setting's shape.
constexpr char CA_PASSPHRASE[] = "QuillonBenchPassphrase0123456789";
constexpr char CA_SUBJECT[] = "/C=CZ/O=Quillon Bench/CN=Quillon Bench CA";
// Written to a file and handed to openssl pkcs12 with -passout file:, so it is not on the command
// line.
constexpr char CLI_P12_PASSWORD[] = "benchpass234";

// The request of every issuance, engine and command line alike.
constexpr char SERVER[] = "server.example.cz";
constexpr char COMPANY[] = "ACME";
constexpr char ICO[] = "12345678";
constexpr char DEPARTMENT[] = ".";
constexpr char ADDRESS[] = "Dlouha 5, Praha, 110 00";
constexpr char EMAIL[] = "it@acme.cz";

// The engine's client certificate extensions, as an openssl extension file.
constexpr char CLIENT_EXTENSIONS[] =
    "basicConstraints = critical,CA:FALSE\n"
    "keyUsage = critical,digitalSignature,keyEncipherment\n"
    "extendedKeyUsage = clientAuth\n"
    "subjectKeyIdentifier = hash\n"
    "authorityKeyIdentifier = keyid,issuer\n";

// One PKCS#12 protection, named once for each path that uses it: the engine's format code, the
// floor's PBE NID, the command line's cipher name, and the MAC digest that the floor and the
// command line share.
struct format_info {
  int32_t p12_format;
  const char* name;
  int pbe_nid;          // key bag and certificate safe, as the engine protects them
  const char* cli_pbe;  // the same, by its openssl command-line name
  const char* mac;      // the MAC digest's name
};

// The index of each entry is the index of its series in bench_results, and run_round refers to
// both entries by position.
constexpr format_info FORMATS[] = {
    {P12_FORMAT_AES256, "AES-256", NID_aes_256_cbc, "AES-256-CBC", "sha256"},
    {P12_FORMAT_3DES, "3DES", NID_pbe_WithSHA1And3_Key_TripleDES_CBC, "PBE-SHA1-3DES", "sha1"},
};
// Sizes the per-format arrays of bench_results and bounds every printing loop. It matches the two
// entries of FORMATS.
constexpr std::size_t FORMAT_COUNT = 2;

// Paths in the scratch folder that every measurement shares. The engine's output folder is removed
// after each issuance, and cli_work is emptied and recreated after each pipeline.
struct bench_files {
  fs::path folder;
  fs::path ca_cert;
  fs::path ca_key;
  fs::path ca_passphrase;
  fs::path extensions;
  fs::path p12_password;
  fs::path engine_output;
  fs::path cli_work;
  fs::path floor_output;
};

// One sample per round for each row of the engine table. commit is the sum of the six series after
// it, which split it, and outside_key_generation is whole minus key_generation.
struct engine_series {
  samples whole;
  samples key_generation;
  samples outside_key_generation;
  samples start_and_ca;
  samples certificate;
  samples pkcs12;
  samples commit;
  samples lock_and_leftovers;
  samples file_writes;
  samples verification;
  samples renames;
  samples folder_flush;
  samples cleanup;
};

// One sample per round of each field that time_bare_issuance returns.
struct floor_series {
  samples whole;
  samples ca_loading;
  samples certificate;
  samples pkcs12_creation;
  samples pkcs12_parse;
  samples files;
};

// Bytes of the last .p12 and .pem written, to show that the floor writes what the engine writes.
struct output_sizes {
  std::uintmax_t p12_len = 0;
  std::uintmax_t pem_len = 0;
};

// Each series holds wall time of whole openssl processes, so process start-up counts. whole is the
// sum of the other three.
struct cli_series {
  samples request;
  samples signing;
  samples packaging;
  samples whole;
};

// Per-format arrays, indexed like FORMATS.
struct bench_results {
  engine_series engine[FORMAT_COUNT];
  output_sizes engine_sizes[FORMAT_COUNT];
  samples bare_key_generation;
  floor_series floor[FORMAT_COUNT];
  output_sizes floor_sizes[FORMAT_COUNT];
  cli_series cli[FORMAT_COUNT];
};

// Resident sizes come from VmHWM in KiB. The heap peak is in bytes above the library's start-up
// use.
struct memory_figures {
  long peak_resident_kib;
  long baseline_peak_resident_kib;
  std::size_t openssl_heap_peak;
};

// Fractional milliseconds of a steady_clock interval, e.g. 1,500 µs gives 1.5.
double elapsed_ms(bench_clock::time_point from, bench_clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Binary mode, so text is written byte for byte. The stream is checked after writing, which also
// catches a file that failed to open.
void write_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

// The message names the program and its first two arguments, e.g. "failed: openssl req -x509".
// Every caller passes at least three.
void run_or_throw(const std::vector<std::string>& args) {
  if (!run_program(args)) {
    throw std::runtime_error("failed: " + args[0] + " " + args[1] + " " + args[2]);
  }
}

// The CA files as the engine finds them, made by the openssl command line, and the inputs of the
// command-line pipeline.
bench_files make_bench_files(const fs::path& folder) {
  // Aggregate initialisation follows bench_files' member order, so a new member must take the same
  // position here.
  bench_files files{folder,
                    folder / CA_CERT_FILE_NAME_NARROW,
                    folder / CA_KEY_FILE_NAME_NARROW,
                    folder / CA_PASSPHRASE_FILE_NAME_NARROW,
                    folder / "client.ext",
                    folder / "p12.pass",
                    folder / "Norvik Textlane",
                    folder / "cli",
                    folder / "floor"};
  // The passphrase file has to exist before the req command below, which reads its first line
  // through file:.
  write_text(files.ca_passphrase, std::string(CA_PASSPHRASE) + "\n");
  write_text(files.extensions, CLIENT_EXTENSIONS);
  write_text(files.p12_password, std::string(CLI_P12_PASSWORD) + "\n");
  fs::create_directory(files.cli_work);
  fs::create_directory(files.floor_output);
  // Makes a self-signed CA whose key is encrypted with the passphrase from the file. The key and
  // certificate land at the names the engine looks for.
  run_or_throw({"openssl",  "req",
                "-x509",    "-newkey",
                "rsa:2048", "-sha256",
                "-days",    "3650",
                "-subj",    CA_SUBJECT,
                "-addext",  "basicConstraints=critical,CA:TRUE",
                "-addext",  "keyUsage=critical,keyCertSign,cRLSign",
                "-keyout",  files.ca_key.string(),
                "-passout", "file:" + files.ca_passphrase.string(),
                "-out",     files.ca_cert.string()});
  return files;
}

// One issuance by the engine. Throws with the engine's message on failure.
void issue_once(const bench_files& files, int32_t p12_format) {
  // The wide strings stay in scope for the whole call, because generator_params holds only their
  // c_str pointers.
  const std::wstring ca_cert = files.ca_cert.wstring();
  const std::wstring ca_key = files.ca_key.wstring();
  const std::wstring output = files.engine_output.wstring();
  const generator_params request{ca_cert.c_str(), ca_key.c_str(), nullptr, output.c_str(),
                                 p12_format};
  char message[GEN_ERROR_MESSAGE_SIZE];
  char details[GEN_ERROR_DETAILS_SIZE];
  wchar_t out_path[PLATFORM_PATH_SIZE];
  // Any result other than 1 counts as failure, and the engine's text in message becomes the
  // exception.
  if (generate_certificate_ex(&request, SERVER, COMPANY, ICO, DEPARTMENT, ADDRESS, EMAIL, message,
                              details, out_path) != 1) {
    throw std::runtime_error(std::string("issuance failed: ") + message);
  }
}

// Throws unless complete() holds and every trace point occurs at least once in the log. A build
// whose engine records no points therefore stops here instead of reporting timings.
void require_every_point(const trace_log& points) {
  bool seen[TRACE_POINT_COUNT] = {};
  for (std::size_t i = 0; i < points.size(); ++i) {
    // The point's enum value indexes seen, so it must lie below TRACE_POINT_COUNT.
    seen[static_cast<std::size_t>(points.events[i].point)] = true;
  }
  if (!points.complete() || std::find(std::begin(seen), std::end(seen), false) != std::end(seen)) {
    throw std::runtime_error("trace points missing or too many: is the timing trace linked?");
  }
}

// Returns the size of a .p12 and a .pem found in folder. If several share an extension, the last
// one iterated wins, and a missing kind stays 0.
output_sizes sizes_of_outputs(const fs::path& folder) {
  output_sizes sizes;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".p12") {
      sizes.p12_len = entry.file_size();
    } else if (entry.path().extension() == ".pem") {
      sizes.pem_len = entry.file_size();
    }
  }
  return sizes;
}

// Times one engine issuance from outside, then splits it with the trace points the engine recorded
// during that call.
void measure_engine_issuance(const bench_files& files, const format_info& format,
                             engine_series* out, output_sizes* out_sizes) {
  // Cleared first so the log holds only this issuance's points.
  clear_trace_log();
  const auto begin = bench_clock::now();
  issue_once(files, format.p12_format);
  const auto end = bench_clock::now();
  const trace_log& points = current_trace_log();
  require_every_point(points);
  // end closes the last point's interval. after(p) reads the duration attributed to point p.
  const point_times times = time_per_point(points, end);
  const auto after = [&times](trace_point point) { return times[static_cast<std::size_t>(point)]; };
  const double whole = elapsed_ms(begin, end);
  const double key_generation = after(trace_point::key_generation);
  out->whole.push_back(whole);
  out->key_generation.push_back(key_generation);
  out->outside_key_generation.push_back(whole - key_generation);
  // Adds the gap between the call's start and the first recorded event to the start and CA-loading
  // points, so the time before the first point is not lost.
  out->start_and_ca.push_back(elapsed_ms(begin, points.events[0].at) + after(trace_point::start) +
                              after(trace_point::ca_loading));
  out->certificate.push_back(after(trace_point::certificate));
  out->pkcs12.push_back(after(trace_point::pkcs12));
  // The same six points that the six finer series below record one by one.
  out->commit.push_back(after(trace_point::commit) + after(trace_point::file_write) +
                        after(trace_point::verification) + after(trace_point::renames) +
                        after(trace_point::folder_flush) + after(trace_point::finished));
  out->lock_and_leftovers.push_back(after(trace_point::commit));
  out->file_writes.push_back(after(trace_point::file_write));
  out->verification.push_back(after(trace_point::verification));
  out->renames.push_back(after(trace_point::renames));
  out->folder_flush.push_back(after(trace_point::folder_flush));
  out->cleanup.push_back(after(trace_point::finished));
  *out_sizes = sizes_of_outputs(files.engine_output);
  fs::remove_all(files.engine_output);
}

// Only EVP_RSA_gen is inside the interval. On failure it throws before recording, and the key is
// freed after the clock stops.
void measure_bare_key_generation(samples* out) {
  const auto begin = bench_clock::now();
  EVP_PKEY* key = EVP_RSA_gen(RSA_BITS);
  const auto end = bench_clock::now();
  if (key == nullptr) {
    throw std::runtime_error("EVP_RSA_gen failed");
  }
  EVP_PKEY_free(key);
  out->push_back(elapsed_ms(begin, end));
}

// Wall time of one child process, including its start-up. A failure throws instead of returning a
// time.
double time_program(const std::vector<std::string>& args) {
  const auto begin = bench_clock::now();
  run_or_throw(args);
  return elapsed_ms(begin, bench_clock::now());
}

// The subject the engine builds from the request, entry by entry.
std::vector<std::pair<std::string, std::string>> subject_entries() {
  // O joins company, COMPANY_ICO_SEPARATOR and ICO into one value, the way the engine builds it.
  return {{"C", "CZ"},
          {"ST", "."},
          {"L", ADDRESS},
          {"O", std::string(COMPANY) + COMPANY_ICO_SEPARATOR + ICO},
          {"OU", DEPARTMENT},
          {"CN", SERVER},
          {"emailAddress", EMAIL}};
}

// Produces openssl's -subj form, e.g. "/C=CZ/ST=./L=..." in the entry order of subject_entries.
std::string cli_subject() {
  std::string subject;
  for (const auto& [attribute, value] : subject_entries()) {
    subject += "/" + attribute + "=" + value;
  }
  return subject;
}

// The floor is timed with one key pair made before the rounds: key generation is not its work.
void measure_floor(const bench_files& files, EVP_PKEY* key_pair, const format_info& format,
                   floor_series* out, output_sizes* out_sizes) {
  // Looks up the MAC digest by name, e.g. "sha256" for AES-256 and "sha1" for 3DES.
  const EVP_MD* mac_digest = EVP_get_digestbyname(format.mac);
  if (mac_digest == nullptr) {
    throw std::runtime_error(std::string("no digest ") + format.mac);
  }
  // The floor uses the engine's CA files, subject and extensions, but a key pair made in advance.
  const bare_issuance_request request{files.ca_cert,     files.ca_key,      files.ca_passphrase,
                                      subject_entries(), CLIENT_EXTENSIONS, key_pair,
                                      format.pbe_nid,    mac_digest,        files.floor_output};
  const bare_issuance_times times = time_bare_issuance(request);
  out->whole.push_back(times.whole);
  out->ca_loading.push_back(times.ca_loading);
  out->certificate.push_back(times.certificate);
  out->pkcs12_creation.push_back(times.pkcs12_creation);
  out->pkcs12_parse.push_back(times.pkcs12_parse);
  out->files.push_back(times.files);
  *out_sizes = {times.p12_len, times.pem_len};
}

// New key and request, signature by the CA with the engine's extensions, PKCS#12 export.
void measure_cli_pipeline(const bench_files& files, const format_info& format, cli_series* out) {
  // All four files live in cli_work, which is emptied after the pipeline.
  const std::string key = (files.cli_work / "key.pem").string();
  const std::string csr = (files.cli_work / "request.csr").string();
  const std::string certificate = (files.cli_work / "certificate.pem").string();
  const std::string p12 = (files.cli_work / "client.p12").string();
  // -noenc leaves the new key unencrypted, so the next two steps read it without a passphrase.
  // This step includes RSA key generation.
  const double request = time_program({"openssl", "req", "-new", "-newkey", "rsa:2048", "-noenc",
                                       "-keyout", key, "-out", csr, "-subj", cli_subject()});
  const double signing = time_program(
      {"openssl", "x509", "-req", "-in", csr, "-CA", files.ca_cert.string(), "-CAkey",
       files.ca_key.string(), "-passin", "file:" + files.ca_passphrase.string(), "-sha256", "-days",
       "3650", "-extfile", files.extensions.string(), "-out", certificate});
  // PBEs and MAC follow the format, and -iter sets the PBE iteration count. The password is read
  // from a file.
  const double packaging = time_program({"openssl",
                                         "pkcs12",
                                         "-export",
                                         "-inkey",
                                         key,
                                         "-in",
                                         certificate,
                                         "-certfile",
                                         files.ca_cert.string(),
                                         "-name",
                                         "Norvik Textlane",
                                         "-keypbe",
                                         format.cli_pbe,
                                         "-certpbe",
                                         format.cli_pbe,
                                         "-macalg",
                                         format.mac,
                                         "-iter",
                                         "2048",
                                         "-passout",
                                         "file:" + files.p12_password.string(),
                                         "-out",
                                         p12});
  out->request.push_back(request);
  out->signing.push_back(signing);
  out->packaging.push_back(packaging);
  // whole is the sum of the three process times, not one outer measurement.
  out->whole.push_back(request + signing + packaging);
  // Emptied and recreated, so each round's pipeline writes into an empty folder.
  fs::remove_all(files.cli_work);
  fs::create_directory(files.cli_work);
}

// Each round starts one measurement later, so that no measurement always runs first.
void run_round(const bench_files& files, EVP_PKEY* floor_key_pair, int round,
               bench_results* results) {
  // The seven measurements of one round. Each lambda appends to the series of its own format.
  const std::function<void()> measurements[] = {
      [&] {
        measure_engine_issuance(files, FORMATS[0], &results->engine[0], &results->engine_sizes[0]);
      },
      [&] {
        measure_engine_issuance(files, FORMATS[1], &results->engine[1], &results->engine_sizes[1]);
      },
      [&] { measure_bare_key_generation(&results->bare_key_generation); },
      [&] {
        measure_floor(files, floor_key_pair, FORMATS[0], &results->floor[0],
                      &results->floor_sizes[0]);
      },
      [&] {
        measure_floor(files, floor_key_pair, FORMATS[1], &results->floor[1],
                      &results->floor_sizes[1]);
      },
      [&] { measure_cli_pipeline(files, FORMATS[0], &results->cli[0]); },
      [&] { measure_cli_pipeline(files, FORMATS[1], &results->cli[1]); },
  };
  const std::size_t count = std::size(measurements);
  for (std::size_t i = 0; i < count; ++i) {
    // Rotates the starting measurement by round. With seven measurements, round 3 runs 3, 4, 5, 6,
    // 0, 1, 2.
    measurements[(i + static_cast<std::size_t>(round)) % count]();
  }
}

// The high-water mark of this process's own resident set. getrusage's ru_maxrss would not do:
// after a spawn it starts from the parent's resident set.
long peak_resident_kib() {
  // Scans the whitespace-separated tokens of /proc/self/status. Returns -1 when no VmHWM line can
  // be read.
  std::ifstream status("/proc/self/status");
  std::string field;
  while (status >> field) {
    long value = 0;
    // The number after "VmHWM:" is the high-water mark in kB.
    if (field == "VmHWM:" && status >> value) {
      return value;
    }
  }
  return -1;
}

// Matches the names "AES-256" and "3DES" exactly. Returns nullptr for any other name, including
// "none".
const format_info* find_format(const std::string& name) {
  for (const format_info& format : FORMATS) {
    if (name == format.name) {
      return &format;
    }
  }
  return nullptr;
}

// Child mode: start the library as the engine does, issue once unless `format_name` is "none",
// print the process's peak resident set (KiB) and OpenSSL's heap peak above start-up (bytes).
int run_memory_probe(const fs::path& folder, const std::string& format_name) {
  const format_info* format = find_format(format_name);
  // "none" is allowed without a format. The allocator must be installed before
  // OPENSSL_init_crypto, or start-up allocations escape the count.
  if ((format == nullptr && format_name != "none") || !start_counting_openssl_heap()) {
    return 1;
  }
  // NO_LOAD_CONFIG keeps the configuration file from being read.
  OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
  // Heap in use after start-up is the baseline subtracted from the printed peak.
  const std::size_t after_start_up = openssl_heap_in_use();
  // The peak restarts at current use, so it covers only what follows.
  reset_openssl_heap_peak();
  if (format != nullptr) {
    // Only the CA files the parent made and an output folder are filled in. The other paths stay
    // empty.
    bench_files files{};
    files.ca_cert = folder / CA_CERT_FILE_NAME_NARROW;
    files.ca_key = folder / CA_KEY_FILE_NAME_NARROW;
    files.engine_output = folder / "memory-probe";
    issue_once(files, format->p12_format);
    fs::remove_all(files.engine_output);
  }
  // Two numbers on one line, read back by read_probe in this order.
  std::printf("%ld %zu\n", peak_resident_kib(), openssl_heap_peak() - after_start_up);
  return 0;
}

// Runs this program again in --memory-probe mode. The child's output file is the report, from
// which two numbers are parsed. Throws if the child fails or prints fewer numbers.
void read_probe(const bench_files& files, const std::string& format_name,
                long* out_peak_resident_kib, std::size_t* out_heap_peak) {
  const fs::path report = files.folder / "memory-probe.txt";
  if (!run_program({"/proc/self/exe", "--memory-probe", files.folder.string(), format_name},
                   report.string())) {
    throw std::runtime_error("memory probe failed for " + format_name);
  }
  std::ifstream in(report);
  if (!(in >> *out_peak_resident_kib >> *out_heap_peak)) {
    throw std::runtime_error("memory probe printed nothing for " + format_name);
  }
}

// Two children: "none" gives the resident baseline of a process that only starts the library. Its
// heap figure is discarded.
memory_figures measure_peak_memory(const bench_files& files, const format_info& format) {
  memory_figures figures{};
  std::size_t baseline_heap = 0;
  read_probe(files, "none", &figures.baseline_peak_resident_kib, &baseline_heap);
  read_probe(files, format.name, &figures.peak_resident_kib, &figures.openssl_heap_peak);
  return figures;
}

// Median, p10, p90, min and max, in the column widths of print_table's header.
void print_row(const char* label, const samples& values) {
  const summary s = summarise(values);
  std::printf("  %-44s %8.2f %8.2f %8.2f %8.2f %8.2f\n", label, s.median, s.p10, s.p90, s.min,
              s.max);
}

void print_table(const bench_results& results) {
  std::printf("  %-44s %8s %8s %8s %8s %8s\n", "time in ms", "median", "p10", "p90", "min", "max");
  for (std::size_t i = 0; i < FORMAT_COUNT; ++i) {
    const engine_series& engine = results.engine[i];
    std::printf("engine, %s\n", FORMATS[i].name);
    print_row("whole issuance", engine.whole);
    print_row("key generation", engine.key_generation);
    print_row("outside key generation", engine.outside_key_generation);
    print_row("  start-up, CA loading", engine.start_and_ca);
    print_row("  certificate, signature, password", engine.certificate);
    print_row("  PKCS#12", engine.pkcs12);
    print_row("  file commit, cleanup", engine.commit);
    print_row("    folder lock, leftover temporary files", engine.lock_and_leftovers);
    print_row("    temporary files: create, write, fsync", engine.file_writes);
    print_row("    read-back verification of the .p12", engine.verification);
    print_row("    backups, renames", engine.renames);
    print_row("    folder flush (fsync)", engine.folder_flush);
    print_row("    release, cleanup", engine.cleanup);
  }
  std::printf("bare key generation\n");
  print_row("EVP_RSA_gen(2048)", results.bare_key_generation);
  for (std::size_t i = 0; i < FORMAT_COUNT; ++i) {
    const floor_series& floor = results.floor[i];
    std::printf("floor: the work outside key generation done bare, %s\n", FORMATS[i].name);
    print_row("whole", floor.whole);
    print_row("  CA files, key decryption", floor.ca_loading);
    print_row("  certificate, signature", floor.certificate);
    print_row("  PKCS#12 creation", floor.pkcs12_creation);
    print_row("  PKCS#12 parse", floor.pkcs12_parse);
    print_row("  two files written and flushed, folder flush", floor.files);
  }
  for (std::size_t i = 0; i < FORMAT_COUNT; ++i) {
    const cli_series& cli = results.cli[i];
    std::printf("openssl command line, %s\n", FORMATS[i].name);
    print_row("req (new key + request)", cli.request);
    print_row("x509 -req (CA signature)", cli.signing);
    print_row("pkcs12 -export", cli.packaging);
    print_row("whole pipeline", cli.whole);
  }
}

// The sizes come from the last round, since each measurement overwrites them.
void print_sizes(const bench_results& results) {
  for (std::size_t i = 0; i < FORMAT_COUNT; ++i) {
    std::printf("  %-8s engine .p12 %ju, .pem %ju bytes; floor .p12 %ju, .pem %ju bytes\n",
                FORMATS[i].name, results.engine_sizes[i].p12_len, results.engine_sizes[i].pem_len,
                results.floor_sizes[i].p12_len, results.floor_sizes[i].pem_len);
  }
}

// The second figure subtracts the baseline child's peak. The heap peak is converted from bytes to
// KiB.
void print_memory(const format_info& format, const memory_figures& figures) {
  std::printf(
      "  %-8s peak resident set %ld KiB, %ld KiB above a process that only starts the library; "
      "OpenSSL heap peak %.1f KiB\n",
      format.name, figures.peak_resident_kib,
      figures.peak_resident_kib - figures.baseline_peak_resident_kib,
      static_cast<double>(figures.openssl_heap_peak) / 1024.0);
}

// Prints PASS or FAIL before the text and passes met through, so callers can accumulate it.
bool report_target(bool met, const std::string& text) {
  std::printf("%s  %s\n", met ? "PASS" : "FAIL", text.c_str());
  return met;
}

// Two decimals with the unit, e.g. 12.3456 gives "12.35 ms".
std::string ms_text(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f ms", value);
  return text;
}

std::string factor_text(double factor) {
  char text[16];
  std::snprintf(text, sizeof text, "%.2f", factor);
  return text;
}

// Two targets per format. &= lets every target print even after one fails.
bool report_targets(const bench_results& results) {
  bool all_met = true;
  for (std::size_t i = 0; i < FORMAT_COUNT; ++i) {
    const std::string name = FORMATS[i].name;
    // The engine's time outside key generation, judged against the floor's whole time with the
    // allowed factor.
    const target_result outside =
        judge_against_floor(results.engine[i].outside_key_generation, results.floor[i].whole,
                            OUTSIDE_KEY_GENERATION_FLOOR_FACTOR);
    all_met &= report_target(
        outside.met, name + ": outside key generation " + ms_text(outside.measured) +
                         " <= " + factor_text(OUTSIDE_KEY_GENERATION_FLOOR_FACTOR) + " x floor " +
                         ms_text(outside.reference) + " = " + ms_text(outside.limit));
    // The engine's whole issuance, judged against the command-line pipeline.
    const target_result whole =
        judge_against_pipeline(results.engine[i].whole, results.cli[i].whole);
    all_met &= report_target(whole.met, name + ": whole issuance " + ms_text(whole.measured) +
                                            " < openssl pipeline " + ms_text(whole.reference));
  }
  return all_met;
}

// The 1-, 5- and 15-minute figures, the first three fields of /proc/loadavg.
std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

int run_benchmark(int rounds) {
  // The engine commits into the Documents folder, on a disk, and its flushes cost what that disk
  // makes them cost.
  const scratch_remover scratch{make_disk_scratch_folder("quillon-bench-")};
  const bench_files files = make_bench_files(scratch.folder);
  std::printf("Quillon issuance benchmark: %d rounds, interleaved; %u cores; load average %s\n",
              rounds, std::thread::hardware_concurrency(), load_average().c_str());
  std::printf("scratch folder %s\n", scratch.folder.c_str());
  std::fflush(stdout);

  // Made once, so the floor's rounds exclude key generation. unique_ptr frees it on every exit
  // path.
  const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> floor_key_pair(EVP_RSA_gen(RSA_BITS),
                                                                           EVP_PKEY_free);
  if (floor_key_pair == nullptr) {
    throw std::runtime_error("EVP_RSA_gen failed");
  }
  // One round into discarded results, to warm caches and the disk before timing.
  bench_results warm_up;
  run_round(files, floor_key_pair.get(), 0, &warm_up);
  bench_results results;
  for (int round = 0; round < rounds; ++round) {
    // The round number drives the rotation of run_round.
    run_round(files, floor_key_pair.get(), round, &results);
  }
  std::printf("load average after the rounds %s\n\n", load_average().c_str());
  print_table(results);
  std::printf("\nfiles written (last round)\n");
  print_sizes(results);

  std::printf("\npeak memory of one issuance (separate processes)\n");
  // The memory probes run after the timed rounds, each in its own child process.
  for (const format_info& format : FORMATS) {
    print_memory(format, measure_peak_memory(files, format));
  }
  std::printf("\ntargets\n");
  // Exit status 0 when every target is met, 2 otherwise. Errors reach main's handler and give 1.
  return report_targets(results) ? 0 : 2;
}

int usage() {
  std::fprintf(stderr,
               "usage: quillon_bench [--rounds N]   (N >= 1, default %d)\n"
               "exit status: 0 all targets met, 2 a target missed, 1 error\n",
               DEFAULT_ROUNDS);
  return 1;
}

}  // namespace

// --memory-probe is the child mode that read_probe starts. Any exception escaping a mode prints
// its text and exits with 1.
int main(int argc, char** argv) {
  try {
    if (argc == 4 && std::strcmp(argv[1], "--memory-probe") == 0) {
      return run_memory_probe(argv[2], argv[3]);
    }
    if (argc == 1) {
      return run_benchmark(DEFAULT_ROUNDS);
    }
    if (argc == 3 && std::strcmp(argv[1], "--rounds") == 0) {
      // atoi gives 0 for non-numeric text, which falls to usage.
      const int rounds = std::atoi(argv[2]);
      return rounds >= 1 ? run_benchmark(rounds) : usage();
    }
    return usage();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quillon_bench: %s\n", error.what());
    return 1;
  }
}

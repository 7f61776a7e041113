// write_error_report with any texts, into a report folder and a temporary folder where anything
// may already bear the report's name, with a failing file operation chosen by the input. Every
// call returns within BLOCK_LIMIT; the report lands in the folder when that can take it, else in
// the temporary folder, else nowhere; a report is a fresh regular file of ours, 0600, one link,
// with exactly the expected bytes; whatever was planted and did not give way is as it was; the
// victim file outside both folders keeps its bytes and nothing appears outside the folders.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <fuzzer/FuzzedDataProvider.h>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "diag/error_report.h"
#include "fuzz/support/issuance_harness.h"
#include "platform/cp1250.h"
#include "platform/platform.h"
#include "platform/test_seams.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t MAX_TEXT_LEN = 10000;  // past the details buffer of a run
constexpr auto BLOCK_LIMIT = std::chrono::seconds(10);
constexpr int64_t REPORT_TIME = 1709647629;  // 2024-03-05 14:07:09 UTC
constexpr char REPORT_NAME[] = "Quillon_error.txt";
constexpr char VICTIM_BYTES[] = "another user's data\n";
constexpr char EARLIER_REPORT_BYTES[] = "an earlier report\r\n";
constexpr uid_t OTHER_USER = 65534;  // nobody

// What bears the report's name before the call.
enum class planted {
  nothing,
  earlier_report,    // a report of ours, 0600
  link_to_victim,    // a symbolic link to the victim file
  dangling_link,     // a symbolic link to a name outside the folders
  folder,            // an empty folder
  fifo,              // no reader: opening it for writing would wait forever
  hard_link,         // a further name of the victim file
  world_writable,    // a file of ours with mode 0666
  other_users_file,  // needs root; planted as nothing otherwise
  kMaxValue = other_users_file,
};

// The folder the caller names.
enum class folder_kind {
  existing,
  missing_last_level,  // its name length chosen by the input: the whole path may be too long
  missing_two_levels,
  empty_path,
  plain_file,  // a file where the folder should be
  kMaxValue = plain_file,
};

// The operations of a write whose failure must leave no file of ours behind, and where they fail.
constexpr platform_file_op FAULT_OPS[] = {platform_file_op::open_for_writing,
                                          platform_file_op::write, platform_file_op::flush,
                                          platform_file_op::close, platform_file_op::rename};
enum class fault_place { report_folder, temporary_folder, both, kMaxValue = both };

bool gives_way(planted kind) {
  return kind == planted::nothing || kind == planted::earlier_report ||
         kind == planted::world_writable;
}

// Aborts when one call outlives BLOCK_LIMIT: a run that blocks never comes back to be checked.
class block_watchdog {
 public:
  block_watchdog() : thread_([this] { watch(); }) {}
  ~block_watchdog() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_one();
    thread_.join();
  }
  block_watchdog(const block_watchdog&) = delete;
  block_watchdog& operator=(const block_watchdog&) = delete;

  void arm() { set_armed(true); }
  void disarm() { set_armed(false); }

 private:
  void set_armed(bool armed) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      armed_ = armed;
      deadline_ = std::chrono::steady_clock::now() + BLOCK_LIMIT;
    }
    changed_.notify_one();
  }

  void watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
      if (!armed_) {
        changed_.wait(lock, [this] { return armed_ || stopping_; });
      } else if (!changed_.wait_until(lock, deadline_, [this] { return !armed_ || stopping_; })) {
        fuzz_violation("write_error_report blocked");
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool armed_ = false;
  bool stopping_ = false;
  std::chrono::steady_clock::time_point deadline_;
  std::thread thread_;
};

// Which faults the hook injects during one call; the writes, flushes and closes between a create
// and a rename belong to the folder of that create.
struct fault_plan {
  platform_file_op op;
  bool in_report_folder;
  bool in_temporary_folder;
  std::wstring report_folder;
  bool current_is_report_folder = false;
};
fault_plan* g_fault_plan = nullptr;

bool inject_fault(platform_file_op op, const wchar_t* path) {
  fault_plan& plan = *g_fault_plan;
  if (path != nullptr &&
      (op == platform_file_op::open_for_writing || op == platform_file_op::rename)) {
    const std::wstring folder = fs::path(path).parent_path().wstring();
    plan.current_is_report_folder = folder == plan.report_folder;
  }
  if (op != plan.op) {
    return false;
  }
  return plan.current_is_report_folder ? plan.in_report_folder : plan.in_temporary_folder;
}

std::string file_bytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& path, const char* bytes, mode_t mode) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
  const std::string text = bytes;
  if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
      fchmod(fd, mode) != 0 || close(fd) != 0) {
    fuzz_violation("cannot plant " + path.string());
  }
}

// One scratch folder for the whole process: the victim, the temporary folder and the caller's
// folders below "out", both folders made afresh for every call.
class report_scene {
 public:
  report_scene()
      : root_(make_scratch_folder()),
        victim_(root_ / "victim"),
        outside_(root_ / "outside"),
        out_(root_ / "out"),
        temp_(root_ / "temp") {
    write_bytes(victim_, VICTIM_BYTES, 0644);
    // The temporary folder of the platform, and a fixed time for the short form.
    setenv("XDG_RUNTIME_DIR", temp_.c_str(), 1);
    setenv("TMPDIR", temp_.c_str(), 1);
    setenv("TZ", "UTC0", 1);
    tzset();
    platform_set_clock([]() -> int64_t { return REPORT_TIME; });
  }
  ~report_scene() {
    platform_set_clock(nullptr);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  report_scene(const report_scene&) = delete;
  report_scene& operator=(const report_scene&) = delete;

  // Makes the folders afresh; returns the caller's folder and whether it can take the report.
  fs::path prepare(folder_kind kind, std::size_t name_len, bool* out_usable) {
    std::error_code ignored;
    fs::remove_all(out_, ignored);
    fs::remove_all(temp_, ignored);
    fs::create_directory(out_);
    fs::create_directory(temp_);
    switch (kind) {
      case folder_kind::existing:
        *out_usable = true;
        return out_;
      case folder_kind::missing_last_level: {
        const fs::path folder = out_ / std::string(name_len, 'd');
        // The report's path may have 259 characters at most.
        *out_usable = folder.native().size() + 1 + std::strlen(REPORT_NAME) < PLATFORM_PATH_SIZE;
        return folder;
      }
      case folder_kind::missing_two_levels:
        *out_usable = false;
        return out_ / "missing" / "deeper";
      case folder_kind::empty_path:
        *out_usable = false;
        return fs::path();
      case folder_kind::plain_file:
        write_bytes(out_ / "file", EARLIER_REPORT_BYTES, 0600);
        *out_usable = false;
        return out_ / "file";
    }
    fuzz_violation("unknown folder kind");
  }

  // Puts `kind` at `path`; returns what was planted.
  planted plant(planted kind, const fs::path& path) const {
    switch (kind) {
      case planted::nothing:
        break;
      case planted::earlier_report:
        write_bytes(path, EARLIER_REPORT_BYTES, 0600);
        break;
      case planted::link_to_victim:
        fs::create_symlink(victim_, path);
        break;
      case planted::dangling_link:
        fs::create_symlink(outside_, path);
        break;
      case planted::folder:
        fs::create_directory(path);
        break;
      case planted::fifo:
        if (mkfifo(path.c_str(), 0600) != 0) {
          fuzz_violation("cannot plant a FIFO");
        }
        break;
      case planted::hard_link:
        fs::create_hard_link(victim_, path);
        break;
      case planted::world_writable:
        write_bytes(path, EARLIER_REPORT_BYTES, 0666);
        break;
      case planted::other_users_file:
        write_bytes(path, EARLIER_REPORT_BYTES, 0644);
        if (chown(path.c_str(), OTHER_USER, OTHER_USER) != 0) {
          fs::remove(path);
          return planted::nothing;
        }
        break;
    }
    return kind;
  }

  // What was planted and not replaced is as it was planted.
  void check_planted_kept(planted kind, const fs::path& path) const {
    struct stat status {};
    const bool present = lstat(path.c_str(), &status) == 0;
    bool kept = present;
    switch (kind) {
      case planted::nothing:
        kept = !present;
        break;
      case planted::earlier_report:
      case planted::world_writable:
      case planted::other_users_file:
        kept = kept && S_ISREG(status.st_mode) && file_bytes(path) == EARLIER_REPORT_BYTES;
        break;
      case planted::link_to_victim:
        kept = kept && S_ISLNK(status.st_mode) && fs::read_symlink(path) == victim_;
        break;
      case planted::dangling_link:
        kept = kept && S_ISLNK(status.st_mode) && fs::read_symlink(path) == outside_;
        break;
      case planted::folder:
        kept = kept && S_ISDIR(status.st_mode) && fs::is_empty(path);
        break;
      case planted::fifo:
        kept = kept && S_ISFIFO(status.st_mode);
        break;
      case planted::hard_link:
        kept = kept && S_ISREG(status.st_mode) && is_victim(status);
        break;
    }
    if (!kept) {
      fuzz_violation("what was planted at " + path.string() + " changed");
    }
  }

  bool is_victim(const struct stat& status) const {
    struct stat victim {};
    return lstat(victim_.c_str(), &victim) == 0 && victim.st_dev == status.st_dev &&
           victim.st_ino == status.st_ino;
  }

  void check_victim() const {
    struct stat status {};
    if (lstat(victim_.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
        (status.st_mode & 07777) != 0644 || file_bytes(victim_) != VICTIM_BYTES) {
      fuzz_violation("the victim file changed");
    }
  }

  // Only the names the scene made, the folders the call may create and the report remain.
  void check_nothing_else(const std::set<fs::path>& allowed) const {
    for (auto entry = fs::recursive_directory_iterator(root_);
         entry != fs::recursive_directory_iterator(); ++entry) {
      const fs::path& path = entry->path();
      const bool known = path == victim_ || path == out_ || path == temp_ || allowed.count(path);
      if (!known) {
        fuzz_violation("unexpected " + path.string());
      }
    }
  }

  const fs::path& temp() const { return temp_; }

 private:
  fs::path root_;
  fs::path victim_;
  fs::path outside_;
  fs::path out_;
  fs::path temp_;
};

void check_report(const fs::path& path, const std::string& expected_bytes) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != geteuid() ||
      (status.st_mode & 07777) != 0600 || status.st_nlink != 1) {
    fuzz_violation("the report at " + path.string() + " is not a fresh 0600 file of ours");
  }
  if (file_bytes(path) != expected_bytes) {
    fuzz_violation("the report at " + path.string() + " holds other bytes");
  }
}

// The details when there are any, else the short form with the fixed time.
std::string expected_text(const char* message, const char* details) {
  if (details != nullptr && details[0] != '\0') {
    return details;
  }
  return std::string(CP1250("Čas: ")) +
         "2024-03-05 14:07:09\r\nChyba: " + (message != nullptr ? message : "") + "\r\n";
}

// Null, or a text up to its first NUL, as a C caller passes it.
const char* optional_text(FuzzedDataProvider* input, std::string* storage) {
  const bool present = input->ConsumeBool();
  *storage = input->ConsumeRandomLengthString(MAX_TEXT_LEN);
  return present ? storage->c_str() : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static report_scene scene;
  static block_watchdog watchdog;
  FuzzedDataProvider input(data, size);

  std::string message_storage;
  std::string details_storage;
  const char* message = optional_text(&input, &message_storage);
  const char* details = optional_text(&input, &details_storage);
  const auto kind = input.ConsumeEnum<folder_kind>();
  const std::size_t name_len = input.ConsumeIntegralInRange<std::size_t>(1, 255);
  const auto in_folder = input.ConsumeEnum<planted>();
  const auto in_temp = input.ConsumeEnum<planted>();
  const bool faulted = input.ConsumeBool();
  const platform_file_op op = FAULT_OPS[input.ConsumeIntegralInRange<std::size_t>(
      0, sizeof FAULT_OPS / sizeof FAULT_OPS[0] - 1)];
  const auto place = input.ConsumeEnum<fault_place>();

  bool folder_usable = false;
  const fs::path folder = scene.prepare(kind, name_len, &folder_usable);
  const fs::path folder_report = folder / REPORT_NAME;
  const fs::path temp_report = scene.temp() / REPORT_NAME;
  // Only a folder that exists can hold something planted.
  const planted planted_in_folder =
      kind == folder_kind::existing ? scene.plant(in_folder, folder_report) : planted::nothing;
  const planted planted_in_temp = scene.plant(in_temp, temp_report);

  fault_plan plan{op, place != fault_place::temporary_folder, place != fault_place::report_folder,
                  folder.wstring()};
  g_fault_plan = &plan;
  if (faulted) {
    platform_set_fault_hook(inject_fault);
  }

  watchdog.arm();
  const std::string written = write_error_report(folder.wstring().c_str(), message, details);
  watchdog.disarm();
  platform_set_fault_hook(nullptr);
  g_fault_plan = nullptr;

  // Where the report belongs: the folder when it can take it, else the temporary folder.
  const bool folder_takes =
      folder_usable && gives_way(planted_in_folder) && !(faulted && plan.in_report_folder);
  const bool temp_takes = gives_way(planted_in_temp) && !(faulted && plan.in_temporary_folder);
  const fs::path expected = folder_takes ? folder_report : temp_takes ? temp_report : fs::path();
  if (written != expected.string()) {
    fuzz_violation("report written to \"" + written + "\" instead of \"" + expected.string() +
                   "\"");
  }

  const std::string text = expected_text(message, details);
  std::set<fs::path> allowed;
  for (const auto& [report, what] :
       {std::pair{folder_report, planted_in_folder}, std::pair{temp_report, planted_in_temp}}) {
    if (kind == folder_kind::empty_path && report == folder_report) {
      continue;
    }
    if (report == expected) {
      check_report(report, text);
      allowed.insert(report);
    } else {
      scene.check_planted_kept(what, report);
      if (what != planted::nothing) {
        allowed.insert(report);
      }
    }
  }
  if (kind != folder_kind::empty_path) {
    allowed.insert(folder);
  }
  scene.check_victim();
  scene.check_nothing_else(allowed);
  return 0;
}

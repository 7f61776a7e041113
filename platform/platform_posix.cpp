// POSIX side of the platform layer, for the native Linux build and its tests. It mirrors what
// the Windows calls give: paths are converted to UTF-8 at the system boundary, and the "ANSI code
// page" is Windows-1250, as on a Czech Windows.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include "platform/cp1250.h"
#include "platform/platform.h"
#include "platform/seams_internal.h"

const wchar_t PLATFORM_PATH_SEPARATOR = L'/';

namespace {

std::string utf8_from_wide(const wchar_t* wide) {
  std::string out;
  for (; *wide != L'\0'; ++wide) {
    const auto c = static_cast<char32_t>(*wide);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::wstring wide_from_utf8(const std::string& utf8) {
  std::wstring out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    char32_t c = lead;
    std::size_t continuation = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    if (continuation > 0) {
      c = lead & (0x3F >> continuation);
    }
    for (std::size_t k = 1; k <= continuation && i + k < utf8.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
    }
    i += continuation + 1;
    out += static_cast<wchar_t>(c);
  }
  return out;
}

// False when the text does not fit in `size` units with its terminator.
bool wide_from_utf8(const std::string& utf8, wchar_t* out, std::size_t size) {
  const std::wstring wide = wide_from_utf8(utf8);
  if (wide.size() >= size) {
    return false;
  }
  std::wmemcpy(out, wide.c_str(), wide.size() + 1);
  return true;
}

std::string home_folder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') {
    return home;
  }
  const passwd* entry = getpwuid(getuid());
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

// XDG_DOCUMENTS_DIR from user-dirs.dirs, which may start with $HOME; empty when not set.
std::string xdg_documents_folder(const std::string& home) {
  const char* config_home = std::getenv("XDG_CONFIG_HOME");
  const std::string config = config_home != nullptr && config_home[0] == '/'
                                 ? std::string(config_home)
                                 : home + "/.config";
  FILE* file = std::fopen((config + "/user-dirs.dirs").c_str(), "r");
  if (file == nullptr) {
    return "";
  }
  std::string folder;
  char line[1024];
  const std::string key = "XDG_DOCUMENTS_DIR=\"";
  while (std::fgets(line, sizeof line, file) != nullptr) {
    std::string text(line);
    if (text.compare(0, key.size(), key) != 0) {
      continue;
    }
    const std::size_t end = text.find('"', key.size());
    if (end == std::string::npos) {
      continue;
    }
    folder = text.substr(key.size(), end - key.size());
    if (folder.compare(0, 5, "$HOME") == 0) {
      folder = home + folder.substr(5);
    }
  }
  std::fclose(file);
  return !folder.empty() && folder[0] == '/' ? folder : "";
}

bool fail_with(int error) {
  errno = error;
  return true;
}

}  // namespace

// ---- Paths and folders --------------------------------------------------------------------------

bool platform_executable_path(wchar_t* out_path, std::size_t size) {
  char buffer[4096];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) {
    return false;
  }
  return wide_from_utf8(std::string(buffer, static_cast<std::size_t>(length)), out_path, size);
}

bool platform_documents_folder(wchar_t* out_path, std::size_t size) {
  const std::string home = home_folder();
  std::string folder = xdg_documents_folder(home);
  if (folder.empty()) {
    if (home.empty()) {
      return false;
    }
    folder = home + "/Documents";
  }
  return wide_from_utf8(folder, out_path, size);
}

// The user's own runtime folder first: a fixed file name in a shared /tmp is open to other users.
std::size_t platform_temp_folder(wchar_t* out_path, std::size_t size) {
  std::string folder;
  for (const char* variable : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/') {
      folder = value;
      break;
    }
  }
  if (folder.empty()) {
    folder = "/tmp";
  }
  if (folder.back() != '/') {
    folder += '/';
  }
  wchar_t wide[4096];
  if (!wide_from_utf8(folder, wide, sizeof wide / sizeof wide[0])) {
    return 0;
  }
  const std::size_t length = std::wcslen(wide);
  if (length + 1 > size) {
    return length + 1;
  }
  std::wmemcpy(out_path, wide, length + 1);
  return length;
}

directory_result platform_create_directory(const wchar_t* path) {
  if (platform_fault_injected(platform_file_op::create_directory, path) && fail_with(EACCES)) {
    return directory_result::failed;
  }
  if (mkdir(utf8_from_wide(path).c_str(), 0700) == 0) {
    return directory_result::created;
  }
  return errno == EEXIST ? directory_result::already_exists : directory_result::failed;
}

bool platform_file_exists(const wchar_t* path) {
  struct stat status {};
  return lstat(utf8_from_wide(path).c_str(), &status) == 0;
}

namespace {

// d_type describes the entry itself, never a link's target; only where the file system leaves it
// unknown does the entry take an lstat (a folder of 10,000 certificates lists 20,000 names).
bool is_regular_entry(int folder_fd, const dirent* entry) {
  if (entry->d_type != DT_UNKNOWN) {
    return entry->d_type == DT_REG;
  }
  struct stat status {};
  return fstatat(folder_fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(status.st_mode);
}

}  // namespace

bool platform_list_folder(const wchar_t* folder, std::vector<std::wstring>* out_names) {
  const int fd = open(utf8_from_wide(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  DIR* listing = fdopendir(fd);
  if (listing == nullptr) {
    const int error = errno;
    close(fd);
    errno = error;
    return false;
  }
  out_names->clear();
  errno = 0;
  while (const dirent* entry = readdir(listing)) {
    if (is_regular_entry(fd, entry)) {
      out_names->push_back(wide_from_utf8(entry->d_name));
    }
    errno = 0;
  }
  const int error = errno;
  closedir(listing);  // closes fd as well
  errno = error;
  return error == 0;
}

bool platform_is_own_folder(const wchar_t* path) {
  struct stat status {};
  return lstat(utf8_from_wide(path).c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
         status.st_uid == geteuid();
}

std::wstring platform_file_name_key(std::wstring_view name) { return std::wstring(name); }

// ---- Files: reading, new files, identity --------------------------------------------------------

namespace {

// A stream on a descriptor; the descriptor is closed when no stream can be had.
FILE* stream_on(int fd, const char* mode) {
  FILE* file = fdopen(fd, mode);
  if (file == nullptr) {
    const int error = errno;
    close(fd);
    errno = error;
  }
  return file;
}

platform_file_identity identity_from(const struct stat& status) {
  platform_file_identity identity;
  identity.volume = static_cast<uint64_t>(status.st_dev);
  identity.index = static_cast<uint64_t>(status.st_ino);
  return identity;
}

}  // namespace

FILE* platform_open_regular_file(const wchar_t* path) {
  if (platform_fault_injected(platform_file_op::open_for_reading, path) && fail_with(EACCES)) {
    return nullptr;
  }
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer forever.
  const int fd = open(utf8_from_wide(path).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return nullptr;
  }
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    errno = EINVAL;
    return nullptr;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return nullptr;
  }
  return stream_on(fd, "rb");
}

bool platform_read_regular_file(const wchar_t* path, unsigned char* buffer, std::size_t capacity,
                                std::size_t* out_len) {
  if (platform_fault_injected(platform_file_op::open_for_reading, path) && fail_with(EACCES)) {
    return false;
  }
  // O_NONBLOCK keeps a FIFO from waiting for a writer; a regular file reads as usual with it.
  const int fd = open(utf8_from_wide(path).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  struct stat status {};
  int error = fstat(fd, &status) != 0 ? errno : 0;
  if (error == 0 && !S_ISREG(status.st_mode)) {
    error = EINVAL;
  } else if (error == 0 && static_cast<uintmax_t>(status.st_size) > capacity) {
    error = EFBIG;
  }
  const auto size = static_cast<std::size_t>(status.st_size);
  std::size_t len = 0;
  while (error == 0 && len < size) {
    const ssize_t got = read(fd, buffer + len, size - len);
    if (got > 0) {
      len += static_cast<std::size_t>(got);
    } else if (got == 0) {
      error = EIO;
    } else if (errno != EINTR) {
      error = errno;
    }
  }
  close(fd);
  if (error != 0) {
    errno = error;
    return false;
  }
  *out_len = len;
  return true;
}

FILE* platform_create_new_file(const wchar_t* path) {
  if (platform_fault_injected(platform_file_op::open_for_writing, path) && fail_with(EACCES)) {
    return nullptr;
  }
  const int fd = open(utf8_from_wide(path).c_str(),
                      O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) {
    return nullptr;
  }
  return stream_on(fd, "w+b");
}

int platform_flush_file(FILE* file) {
  if (platform_fault_injected(platform_file_op::flush, nullptr) && fail_with(EIO)) {
    return -1;
  }
  if (std::fflush(file) != 0 || fsync(fileno(file)) != 0) {
    return -1;
  }
  return 0;
}

bool platform_identity_of_file(FILE* file, platform_file_identity* out_identity) {
  struct stat status {};
  if (fstat(fileno(file), &status) != 0) {
    return false;
  }
  *out_identity = identity_from(status);
  return true;
}

bool platform_identity_of_path(const wchar_t* path, platform_file_identity* out_identity) {
  struct stat status {};
  if (lstat(utf8_from_wide(path).c_str(), &status) != 0) {
    return false;
  }
  *out_identity = identity_from(status);
  return true;
}

path_kind platform_inspect_path(const wchar_t* path) {
  struct stat status {};
  if (lstat(utf8_from_wide(path).c_str(), &status) != 0) {
    return errno == ENOENT ? path_kind::absent : path_kind::other;
  }
  const bool own_plain_file =
      S_ISREG(status.st_mode) && status.st_uid == geteuid() && status.st_nlink == 1;
  return own_plain_file ? path_kind::own_plain_file : path_kind::other;
}

file_readers platform_file_readers(const wchar_t* path) {
  struct stat status {};
  if (lstat(utf8_from_wide(path).c_str(), &status) != 0) {
    return errno == ENOENT ? file_readers::absent : file_readers::unknown;
  }
  const bool others_may_read =
      status.st_uid != geteuid() || (status.st_mode & (S_IRGRP | S_IROTH)) != 0;
  return others_may_read ? file_readers::others : file_readers::own_only;
}

// ---- Files: renames and deletes -----------------------------------------------------------------

namespace {

int rename_without_replacing(const std::string& source, const std::string& target) {
  if (syscall(SYS_renameat2, AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(),
              RENAME_NOREPLACE) == 0) {
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS) {
    return -1;
  }
  // File systems without RENAME_NOREPLACE: a hard link fails on an existing target just the same.
  if (link(source.c_str(), target.c_str()) != 0) {
    return -1;
  }
  return unlink(source.c_str());
}

}  // namespace

bool platform_is_other_files_short_name(const wchar_t* /*path*/) { return false; }

int platform_rename_no_replace(const wchar_t* from, const wchar_t* to) {
  if (platform_fault_injected(platform_file_op::rename, from) && fail_with(EACCES)) {
    return -1;
  }
  return rename_without_replacing(utf8_from_wide(from), utf8_from_wide(to));
}

int platform_rename_replace(const wchar_t* from, const wchar_t* to) {
  if (platform_fault_injected(platform_file_op::rename, from) && fail_with(EACCES)) {
    return -1;
  }
  return rename(utf8_from_wide(from).c_str(), utf8_from_wide(to).c_str());
}

int platform_flush_folder(const wchar_t* folder) {
  if (platform_fault_injected(platform_file_op::flush_folder, folder) && fail_with(EIO)) {
    return -1;
  }
  const int fd = open(utf8_from_wide(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return -1;
  }
  const int result = fsync(fd);
  const int error = errno;
  close(fd);
  errno = error;
  return result;
}

int platform_remove(const wchar_t* path) {
  if (platform_fault_injected(platform_file_op::remove, path) && fail_with(EACCES)) {
    return -1;
  }
  return unlink(utf8_from_wide(path).c_str());
}

// ---- Files: held files --------------------------------------------------------------------------

struct platform_held_file {
  int fd;
  platform_path path;  // the name the file bears now
};

namespace {

platform_held_file* new_held_file(int fd, const wchar_t* path) {
  auto* held = new platform_held_file{fd, {}};
  std::wcscpy(held->path, path);
  return held;
}

// Without share modes anyone may rename another file onto the name meanwhile: the name is asked
// right before it is used.
bool still_bears_held_file(const platform_held_file* held) {
  struct stat by_name {};
  struct stat held_status {};
  if (lstat(utf8_from_wide(held->path).c_str(), &by_name) != 0 ||
      fstat(held->fd, &held_status) != 0) {
    return false;
  }
  return by_name.st_dev == held_status.st_dev && by_name.st_ino == held_status.st_ino;
}

bool fits_path_buffer(const wchar_t* path) { return std::wcslen(path) < PLATFORM_PATH_SIZE; }

}  // namespace

platform_held_file* platform_hold_open_file(FILE* file, const wchar_t* path) {
  if (!fits_path_buffer(path) && fail_with(ENAMETOOLONG)) {
    return nullptr;
  }
  const int fd = fcntl(fileno(file), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    return nullptr;
  }
  return new_held_file(fd, path);
}

platform_held_file* platform_hold_name(const wchar_t* path) {
  if (platform_fault_injected(platform_file_op::hold, path) && fail_with(EACCES)) {
    return nullptr;
  }
  if (!fits_path_buffer(path) && fail_with(ENAMETOOLONG)) {
    return nullptr;
  }
  // O_PATH opens the name itself: a link is not followed, a FIFO does not block.
  const int fd = open(utf8_from_wide(path).c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    return nullptr;
  }
  return new_held_file(fd, path);
}

bool platform_read_held_file(platform_held_file* held, void* out_data, std::size_t capacity,
                             std::size_t* out_len) {
  if (platform_fault_injected(platform_file_op::read_back, held->path) && fail_with(EIO)) {
    return false;
  }
  std::size_t len = 0;
  while (len < capacity) {
    const ssize_t got = pread(held->fd, static_cast<char*>(out_data) + len, capacity - len,
                              static_cast<off_t>(len));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      return false;
    }
    if (got == 0) {
      break;
    }
    len += static_cast<std::size_t>(got);
  }
  *out_len = len;
  return true;
}

int platform_rename_held_file(platform_held_file* held, const wchar_t* to) {
  if (platform_fault_injected(platform_file_op::rename, held->path) && fail_with(EACCES)) {
    return -1;
  }
  if ((!fits_path_buffer(to) && fail_with(ENAMETOOLONG)) ||
      (!still_bears_held_file(held) && fail_with(ENOENT))) {
    return -1;
  }
  if (rename_without_replacing(utf8_from_wide(held->path), utf8_from_wide(to)) != 0) {
    return -1;
  }
  std::wcscpy(held->path, to);
  return 0;
}

int platform_rename_held_file_replacing(platform_held_file* held, const wchar_t* to) {
  if (platform_fault_injected(platform_file_op::rename, held->path) && fail_with(EACCES)) {
    return -1;
  }
  if ((!fits_path_buffer(to) && fail_with(ENAMETOOLONG)) ||
      (!still_bears_held_file(held) && fail_with(ENOENT))) {
    return -1;
  }
  if (rename(utf8_from_wide(held->path).c_str(), utf8_from_wide(to).c_str()) != 0) {
    return -1;
  }
  std::wcscpy(held->path, to);
  return 0;
}

namespace {

// Zeros over the whole of the open file, flushed: what a replaced secret leaves on the disk.
bool overwrite_with_zeros(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    return false;
  }
  const char zeros[4096] = {};
  off_t offset = 0;
  while (offset < status.st_size) {
    const std::size_t chunk =
        static_cast<std::size_t>(std::min<off_t>(status.st_size - offset, sizeof zeros));
    const ssize_t written = pwrite(fd, zeros, chunk, offset);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return false;
    }
    offset += written;
  }
  return fsync(fd) == 0;
}

}  // namespace

int platform_rename_held_file_replacing_wiped(platform_held_file* held, const wchar_t* to,
                                              replaced_bytes* out_bytes) {
  *out_bytes = replaced_bytes::left;
  // Held for writing before the rename, so that its bytes can still be reached after it; a link
  // or anything but a regular file of ours is replaced as a name, never written.
  const int replaced =
      open(utf8_from_wide(to).c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  const bool nothing_replaced = replaced < 0 && errno == ENOENT;
  struct stat status {};
  const bool wipeable = replaced >= 0 && fstat(replaced, &status) == 0 && S_ISREG(status.st_mode) &&
                        status.st_uid == geteuid();
  if (platform_rename_held_file_replacing(held, to) != 0) {
    const int error = errno;
    if (replaced >= 0) {
      close(replaced);
    }
    errno = error;
    return -1;
  }
  // Counted once the name is gone: any link left is another name of the file.
  struct stat after {};
  const bool counted = wipeable && fstat(replaced, &after) == 0;
  if (nothing_replaced) {
    *out_bytes = replaced_bytes::wiped;
  } else if (counted && after.st_nlink > 0) {
    *out_bytes = replaced_bytes::under_other_name;
  } else if (counted && overwrite_with_zeros(replaced)) {
    *out_bytes = replaced_bytes::wiped;
  }
  if (replaced >= 0) {
    close(replaced);
  }
  return 0;
}

int platform_remove_held_file(platform_held_file* held) {
  if (platform_fault_injected(platform_file_op::remove, held->path) && fail_with(EACCES)) {
    return -1;
  }
  if (!still_bears_held_file(held) && fail_with(ENOENT)) {
    return -1;
  }
  return unlink(utf8_from_wide(held->path).c_str());
}

void platform_release_file(platform_held_file* held) {
  if (held == nullptr) {
    return;
  }
  close(held->fd);
  delete held;
}

// ---- The folder lock ----------------------------------------------------------------------------

struct platform_folder_lock {
  int folder_fd;
  int lock_fd;
};

namespace {

// What keeps the file `status` describes from being a lock file of ours.
folder_lock_fault fault_of_lock_file(const struct stat& status) {
  if (S_ISLNK(status.st_mode)) {
    return folder_lock_fault::link;
  }
  if (S_ISDIR(status.st_mode)) {
    return folder_lock_fault::folder;
  }
  if (!S_ISREG(status.st_mode)) {
    return folder_lock_fault::not_a_file;
  }
  if (status.st_nlink != 1) {
    return folder_lock_fault::second_name;
  }
  if (status.st_size != 0) {
    return folder_lock_fault::has_contents;
  }
  return folder_lock_fault::none;
}

// Read and write for every class of accounts that may write the folder: another account's run
// must be able to lock the file we hold or left, whatever our umask.
mode_t lock_file_mode(int folder_fd) {
  mode_t mode = S_IRUSR | S_IWUSR;
  struct stat folder {};
  if (fstat(folder_fd, &folder) == 0) {
    if ((folder.st_mode & S_IWGRP) != 0) {
      mode |= S_IRGRP | S_IWGRP;
    }
    if ((folder.st_mode & S_IWOTH) != 0) {
      mode |= S_IROTH | S_IWOTH;
    }
  }
  return mode;
}

// Our own lock file, created exclusively and then given its mode (a file system without modes
// refuses that and keeps its own). -1 with errno, EEXIST when something is at the name already.
int create_lock_file(int folder_fd, const std::string& name) {
  const int fd =
      openat(folder_fd, name.c_str(),
             O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd >= 0) {
    fchmod(fd, lock_file_mode(folder_fd));
  }
  return fd;
}

// A holder removes the file before it lets go: whoever locked the removed file meanwhile holds
// nothing, and must try again on the name.
bool name_bears_lock_file(int folder_fd, const std::string& name, int lock_fd) {
  struct stat by_name {};
  struct stat locked {};
  return fstatat(folder_fd, name.c_str(), &by_name, AT_SYMLINK_NOFOLLOW) == 0 &&
         fstat(lock_fd, &locked) == 0 && by_name.st_dev == locked.st_dev &&
         by_name.st_ino == locked.st_ino;
}

enum class lock_try { locked, busy, failed };

// Why the file at the name could not be opened (`error`): busy when it went meanwhile or is another
// account's lock file that we may not write, which may be held; failed with errno, and with
// `out_fault` for anything that is no lock file of ours (a link, a folder, a file its owner may
// not write or one of ours that we may not).
lock_try judge_unopened_lock_file(int folder_fd, const std::string& name, int error,
                                  folder_lock_fault* out_fault) {
  struct stat status {};
  if (error == ENOENT || fstatat(folder_fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    const bool gone = error == ENOENT || errno == ENOENT;
    errno = error;
    return gone ? lock_try::busy : lock_try::failed;
  }
  errno = error;
  *out_fault = fault_of_lock_file(status);
  if (*out_fault != folder_lock_fault::none || (error != EACCES && error != EPERM)) {
    return lock_try::failed;
  }
  if (status.st_uid != geteuid() && (status.st_mode & S_IWUSR) != 0) {
    return lock_try::busy;
  }
  *out_fault = folder_lock_fault::read_only;
  return lock_try::failed;
}

// The lock file in the opened folder, ours when missing, never through a link.
lock_try try_lock_file(int folder_fd, const std::string& name, int* out_fd,
                       folder_lock_fault* out_fault) {
  int fd = create_lock_file(folder_fd, name);
  if (fd < 0 && errno != EEXIST) {
    return lock_try::failed;
  }
  if (fd < 0) {
    fd = openat(folder_fd, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      return judge_unopened_lock_file(folder_fd, name, errno, out_fault);
    }
  }
  struct stat status {};
  const bool examined = fstat(fd, &status) == 0;
  *out_fault = examined ? fault_of_lock_file(status) : folder_lock_fault::none;
  if (!examined || *out_fault != folder_lock_fault::none) {
    close(fd);
    errno = EINVAL;
    return lock_try::failed;
  }
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (fcntl(fd, F_OFD_SETLK, &whole) == 0 && name_bears_lock_file(folder_fd, name, fd)) {
    *out_fd = fd;
    return lock_try::locked;
  }
  const int error = errno;
  close(fd);
  if (error != EAGAIN && error != EACCES && error != EINTR && error != 0) {
    errno = error;
    return lock_try::failed;
  }
  return lock_try::busy;
}

}  // namespace

platform_folder_lock* platform_lock_folder(const wchar_t* folder, unsigned wait_ms,
                                           folder_lock_fault* out_fault) {
  folder_lock_fault fault = folder_lock_fault::none;
  if (out_fault == nullptr) {
    out_fault = &fault;
  }
  *out_fault = folder_lock_fault::none;
  if (platform_fault_injected(platform_file_op::lock_folder, folder) && fail_with(EWOULDBLOCK)) {
    return nullptr;
  }
  const int folder_fd = open(utf8_from_wide(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd < 0) {
    return nullptr;
  }
  const std::string name = utf8_from_wide(PLATFORM_FOLDER_LOCK_FILE_NAME);
  // F_OFD_SETLK has no timeout of its own: poll, so that a holder that never lets go cannot hang
  // us.
  constexpr unsigned POLL_MS = 20;
  for (unsigned waited = 0;; waited += POLL_MS) {
    int lock_fd = -1;
    errno = 0;
    const lock_try tried = try_lock_file(folder_fd, name, &lock_fd, out_fault);
    if (tried == lock_try::locked) {
      return new platform_folder_lock{folder_fd, lock_fd};
    }
    if (tried == lock_try::failed) {
      break;
    }
    if (waited >= wait_ms) {
      errno = EWOULDBLOCK;
      break;
    }
    usleep(POLL_MS * 1000);
  }
  const int error = errno;
  close(folder_fd);
  errno = error;
  return nullptr;
}

void platform_unlock_folder(platform_folder_lock* lock) {
  if (lock == nullptr) {
    return;
  }
  const std::string name = utf8_from_wide(PLATFORM_FOLDER_LOCK_FILE_NAME);
  if (name_bears_lock_file(lock->folder_fd, name, lock->lock_fd)) {
    unlinkat(lock->folder_fd, name.c_str(), 0);
  }
  close(lock->lock_fd);  // releases the lock
  close(lock->folder_fd);
  delete lock;
}

// ---- The clock ----------------------------------------------------------------------------------

int64_t platform_time64() {
  const platform_clock clock = platform_test_clock();
  return clock != nullptr ? clock() : static_cast<int64_t>(std::time(nullptr));
}

bool platform_localtime64(int64_t seconds, std::tm* out_local) {
  const auto value = static_cast<std::time_t>(seconds);
  return localtime_r(&value, out_local) != nullptr;
}

int64_t platform_mktime64(std::tm* local) { return static_cast<int64_t>(std::mktime(local)); }

// ---- Text in the ANSI code page -----------------------------------------------------------------

int platform_ansi_to_wide(const char* text, wchar_t* out_wide, int size) {
  const std::size_t length = std::strlen(text);
  if (size <= 0 || length + 1 > static_cast<std::size_t>(size)) {
    return 0;
  }
  for (std::size_t i = 0; i <= length; ++i) {
    out_wide[i] = static_cast<wchar_t>(cp1250::to_unicode(static_cast<unsigned char>(text[i])));
  }
  return static_cast<int>(length + 1);
}

int platform_wide_to_ansi(const wchar_t* wide, char* out_text, int size) {
  const std::size_t length = std::wcslen(wide);
  if (size <= 0 || length + 1 > static_cast<std::size_t>(size)) {
    return 0;
  }
  for (std::size_t i = 0; i <= length; ++i) {
    const int byte = cp1250::from_unicode(static_cast<char32_t>(wide[i]));
    out_text[i] = byte < 0 ? '?' : static_cast<char>(byte);
  }
  return static_cast<int>(length + 1);
}

// ---- Secrets ------------------------------------------------------------------------------------

// No data protection here: the passphrase stays in its plain form, guarded by the file's mode.
bool platform_has_data_protection() { return false; }

bool platform_protect_secret(const void* /*secret*/, std::size_t /*len*/,
                             std::string_view /*purpose*/, const wchar_t* /*description*/,
                             protection_scope /*scope*/, std::vector<unsigned char>* /*out_blob*/) {
  errno = ENOSYS;
  return false;
}

unprotect_result platform_unprotect_secret(const unsigned char* /*blob*/, std::size_t /*len*/,
                                           std::string_view /*purpose*/,
                                           unsigned char* /*out_secret*/, std::size_t /*capacity*/,
                                           std::size_t* out_len) {
  *out_len = 0;
  return unprotect_result::unavailable;
}

namespace {

// One byte from `fd`, read again after a signal: 1, 0 at the end, -1 on an error.
ssize_t read_byte(int fd, char* out_c) {
  ssize_t len = 0;
  do {
    len = read(fd, out_c, 1);
  } while (len < 0 && errno == EINTR);
  return len;
}

}  // namespace

bool platform_read_secret_line(std::FILE* in, char* out_line, std::size_t size) {
  out_line[0] = '\0';
  const int fd = fileno(in);
  termios saved{};
  const bool terminal = isatty(fd) != 0 && tcgetattr(fd, &saved) == 0;
  if (terminal) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    // Rather nothing than a passphrase shown.
    if (tcsetattr(fd, TCSANOW, &quiet) != 0) {
      return false;
    }
  }
  std::size_t len = 0;
  char c = '\0';
  bool ended = false;
  // A pipe keeps what does not fit for whoever reads next; a terminal's line is read to its end.
  while (!ended && (terminal || len + 1 < size) && read_byte(fd, &c) == 1) {
    ended = c == '\n';
    if (len + 1 < size) {
      out_line[len++] = c;
    }
  }
  out_line[len] = '\0';
  OPENSSL_cleanse(&c, sizeof c);
  if (terminal) {
    tcsetattr(fd, TCSANOW, &saved);
  }
  return len > 0;
}

// ---- The process: arguments and console ---------------------------------------------------------

std::vector<std::wstring> platform_arguments(int argc, char** argv) {
  std::vector<std::wstring> arguments;
  for (int i = 1; i < argc; ++i) {
    arguments.push_back(wide_from_utf8(argv[i]));
  }
  return arguments;
}

bool platform_write_text(FILE* stream, std::string_view utf8) {
  return std::fwrite(utf8.data(), 1, utf8.size(), stream) == utf8.size() &&
         std::fflush(stream) == 0;
}

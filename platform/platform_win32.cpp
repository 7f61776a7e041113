// Windows side of the platform layer: the Win32 and C run-time calls themselves. Paths are
// UTF-16 in MAX_PATH buffers; narrow texts are in the system ANSI code page.
#include <windows.h>

#include <aclapi.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <dpapi.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>
#include <shellapi.h>
#include <shlobj.h>
#include <string>
#include <vector>

#include <openssl/crypto.h>

#include "platform/platform.h"
#include "platform/seams_internal.h"

const wchar_t PLATFORM_PATH_SEPARATOR = L'\\';

namespace {

bool fail_with(int error) {
  errno = error;
  return true;
}

DWORD size_as_dword(std::size_t size) {
  return size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
}

}  // namespace

namespace {

int errno_from_last_error(DWORD error) {
  switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    default:
      return EIO;
  }
}

bool fail_with_last_error() { return fail_with(errno_from_last_error(GetLastError())); }

// Another process that holds a file without delete sharing (a virus scanner opening a file just
// written, a backup or sync agent) refuses renames and deletes for a moment. The waits between
// tries, about 2 s in all, outlast an ordinary scan.
constexpr DWORD SHARING_RETRY_WAITS_MS[] = {10, 20, 40, 80, 160, 320, 480, 480, 480};

// Runs `attempt` until it succeeds or fails other than by a sharing violation or an access
// refusal (which a file marked for deletion also gives); false with the last error set.
template <typename Attempt>
bool retry_while_held_elsewhere(Attempt attempt) {
  for (const DWORD wait_ms : SHARING_RETRY_WAITS_MS) {
    if (attempt()) {
      return true;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) {
      return false;
    }
    Sleep(wait_ms);
    SetLastError(error);
  }
  return attempt();
}

const wchar_t* last_component(const wchar_t* path) {
  const wchar_t* name = path;
  for (const wchar_t* c = path; *c != L'\0'; ++c) {
    if (*c == L'\\' || *c == L'/') {
      name = c + 1;
    }
  }
  return name;
}

// As the file system compares names: ordinal, case ignored.
bool same_name(const wchar_t* a, const wchar_t* b) {
  return CompareStringOrdinal(a, -1, b, -1, TRUE) == CSTR_EQUAL;
}

// A volume with 8.3 names (C: by default) resolves "TXLANE~1.P12" to the file whose short name it
// is, whatever that file's own name. A directory search reports both names of what it finds.
bool reaches_by_short_name_only(const wchar_t* path) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(path, &found);
  if (search == INVALID_HANDLE_VALUE) {
    return false;
  }
  FindClose(search);
  const wchar_t* name = last_component(path);
  return !same_name(found.cFileName, name) && same_name(found.cAlternateFileName, name);
}

// What bears the name itself, a link or folder included, opened for moving or deleting it. Others
// may go on reading and writing it, but nobody renames or deletes it while we hold it.
HANDLE open_name_for_moving(const wchar_t* path) {
  return CreateFileW(path, DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Opens what bears `path` as its own name for moving it, waiting out another holder;
// INVALID_HANDLE_VALUE with errno.
HANDLE take_name(const wchar_t* path) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (!retry_while_held_elsewhere([&] {
        handle = open_name_for_moving(path);
        return handle != INVALID_HANDLE_VALUE;
      })) {
    fail_with_last_error();
    return INVALID_HANDLE_VALUE;
  }
  // Checked while held: the file cannot change its names meanwhile.
  if (reaches_by_short_name_only(path)) {
    CloseHandle(handle);
    errno = ENOENT;
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

// FILE_RENAME_INFO ends in the new name.
constexpr std::size_t RENAME_INFO_SIZE =
    sizeof(FILE_RENAME_INFO) + PLATFORM_PATH_SIZE * sizeof(wchar_t);

// Renames the file open as `handle` to `to`: the file moved is the one held, whatever the name
// meanwhile. 0, or -1 with errno.
int rename_through_handle(HANDLE handle, const wchar_t* to, bool replace) {
  const std::size_t to_len = std::wcslen(to);
  if (to_len >= PLATFORM_PATH_SIZE && fail_with(ENAMETOOLONG)) {
    return -1;
  }
  alignas(FILE_RENAME_INFO) unsigned char buffer[RENAME_INFO_SIZE] = {};
  auto* rename_info = reinterpret_cast<FILE_RENAME_INFO*>(buffer);
  rename_info->ReplaceIfExists = replace ? TRUE : FALSE;
  rename_info->RootDirectory = nullptr;
  rename_info->FileNameLength = static_cast<DWORD>(to_len * sizeof(wchar_t));
  std::wmemcpy(rename_info->FileName, to, to_len + 1);
  if (!retry_while_held_elsewhere([&] {
        return SetFileInformationByHandle(handle, FileRenameInfo, rename_info,
                                          static_cast<DWORD>(sizeof buffer)) != 0;
      }) &&
      fail_with_last_error()) {
    return -1;
  }
  return 0;
}

// Marks the file open as `handle` for deletion; it goes once the last handle to it is closed.
int delete_through_handle(HANDLE handle) {
  FILE_DISPOSITION_INFO disposition{TRUE};
  if (!retry_while_held_elsewhere([&] {
        return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                          static_cast<DWORD>(sizeof disposition)) != 0;
      }) &&
      fail_with_last_error()) {
    return -1;
  }
  return 0;
}

// The answers of a system that will not flush a folder here, as opposed to a failing disk.
bool flush_refused_here(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_FUNCTION ||
         error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_PARAMETER;
}

// DeleteFileW refuses a folder; so do we, or a disposition would remove an empty one.
bool is_plain_folder(HANDLE handle) {
  FILE_BASIC_INFO basic{};
  return GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) &&
         (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// The user this process runs as, for the DACL of the files it creates.
constexpr std::size_t TOKEN_USER_SIZE = sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE;
constexpr std::size_t OWNER_ONLY_ACL_SIZE =
    sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE;

// A security descriptor whose DACL grants the current user full access and nobody else anything,
// protected so that the folder's inheritable entries are not added.
struct owner_only_security {
  alignas(TOKEN_USER) unsigned char user[TOKEN_USER_SIZE];
  alignas(ACL) unsigned char acl[OWNER_ONLY_ACL_SIZE];
  SECURITY_DESCRIPTOR descriptor;
  SECURITY_ATTRIBUTES attributes;
};

bool current_user(unsigned char* out_token_user) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return false;
  }
  DWORD len = 0;
  const bool known = GetTokenInformation(token, TokenUser, out_token_user,
                                         static_cast<DWORD>(TOKEN_USER_SIZE), &len) != 0;
  CloseHandle(token);
  return known;
}

bool make_owner_only_security(owner_only_security* out_security) {
  if (!current_user(out_security->user)) {
    return false;
  }
  const PSID user = reinterpret_cast<TOKEN_USER*>(out_security->user)->User.Sid;
  auto* acl = reinterpret_cast<ACL*>(out_security->acl);
  if (!InitializeAcl(acl, static_cast<DWORD>(OWNER_ONLY_ACL_SIZE), ACL_REVISION) ||
      !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, user) ||
      !InitializeSecurityDescriptor(&out_security->descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&out_security->descriptor, TRUE, acl, FALSE) ||
      !SetSecurityDescriptorControl(&out_security->descriptor, SE_DACL_PROTECTED,
                                    SE_DACL_PROTECTED)) {
    return false;
  }
  out_security->attributes = {sizeof(SECURITY_ATTRIBUTES), &out_security->descriptor, FALSE};
  return true;
}

// A C run-time stream that owns `handle`; the handle is closed when no stream can be had.
FILE* stream_on(HANDLE handle, int flags, const char* mode) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
  if (fd < 0) {
    CloseHandle(handle);
    errno = EMFILE;
    return nullptr;
  }
  FILE* file = _fdopen(fd, mode);
  if (file == nullptr) {
    const int error = errno;
    _close(fd);
    errno = error;
  }
  return file;
}

HANDLE handle_of(FILE* file) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))); }

bool identity_of_handle(HANDLE handle, platform_file_identity* out_identity,
                        DWORD* out_links = nullptr) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(handle, &information)) {
    return false;
  }
  out_identity->volume = information.dwVolumeSerialNumber;
  out_identity->index =
      (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  if (out_links != nullptr) {
    *out_links = information.nNumberOfLinks;
  }
  return true;
}

// A handle for reading the metadata of whatever bears the name, a link or folder included.
HANDLE open_for_metadata(const wchar_t* path) {
  return CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                     nullptr);
}

}  // namespace

// ---- Paths and folders --------------------------------------------------------------------------

bool platform_executable_path(wchar_t* out_path, std::size_t size) {
  const DWORD capacity = size_as_dword(size);
  const DWORD length = GetModuleFileNameW(nullptr, out_path, capacity);
  // A result equal to the buffer size means the path was cut.
  return length != 0 && length < capacity;
}

bool platform_documents_folder(wchar_t* out_path, std::size_t size) {
  wchar_t folder[MAX_PATH];
  if (SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, folder) != S_OK) {
    return false;
  }
  return platform_build_path(out_path, size, {folder});
}

std::size_t platform_temp_folder(wchar_t* out_path, std::size_t size) {
  return GetTempPathW(size_as_dword(size), out_path);
}

directory_result platform_create_directory(const wchar_t* path) {
  if (platform_fault_injected(platform_file_op::create_directory, path) && fail_with(EACCES)) {
    return directory_result::failed;
  }
  if (CreateDirectoryW(path, nullptr)) {
    return directory_result::created;
  }
  return GetLastError() == ERROR_ALREADY_EXISTS ? directory_result::already_exists
                                                : directory_result::failed;
}

bool platform_file_exists(const wchar_t* path) {
  return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

// FindExInfoBasic leaves the short names out; the names are matched by the caller on the long
// name alone, so a pattern cannot meet a short name either.
bool platform_list_folder(const wchar_t* folder, std::vector<std::wstring>* out_names) {
  platform_path pattern;
  if (!platform_path_in_folder(pattern, folder, L"*")) {
    errno = ENAMETOOLONG;
    return false;
  }
  WIN32_FIND_DATAW entry{};
  const HANDLE search = FindFirstFileExW(pattern, FindExInfoBasic, &entry, FindExSearchNameMatch,
                                         nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE && fail_with_last_error()) {
    return false;
  }
  out_names->clear();
  constexpr DWORD NOT_A_PLAIN_FILE =
      FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
  do {
    if ((entry.dwFileAttributes & NOT_A_PLAIN_FILE) == 0) {
      out_names->push_back(entry.cFileName);
    }
  } while (FindNextFileW(search, &entry));
  const DWORD error = GetLastError();
  FindClose(search);
  if (error != ERROR_NO_MORE_FILES) {
    errno = errno_from_last_error(error);
    return false;
  }
  return true;
}

// The owner is not asked: the output folder is the user's own under Documents.
bool platform_is_own_folder(const wchar_t* path) {
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// LCMapStringEx upper-cases by the file system's rules unless asked for linguistic casing.
std::wstring platform_file_name_key(std::wstring_view name) {
  if (name.empty()) {
    return std::wstring();
  }
  const int length = static_cast<int>(name.size());
  std::wstring key(name.size(), L'\0');
  if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, name.data(), length, &key[0], length,
                    nullptr, nullptr, 0) != length) {
    return std::wstring(name);
  }
  return key;
}

// ---- Files: reading, new files, identity --------------------------------------------------------

FILE* platform_open_regular_file(const wchar_t* path) {
  if (platform_fault_injected(platform_file_op::open_for_reading, path) && fail_with(EACCES)) {
    return nullptr;
  }
  const HANDLE handle = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE && fail_with_last_error()) {
    return nullptr;
  }
  // A pipe or a device would answer reads on its own terms, or never.
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    errno = EINVAL;
    return nullptr;
  }
  return stream_on(handle, _O_RDONLY | _O_BINARY, "rb");
}

bool platform_read_regular_file(const wchar_t* path, unsigned char* buffer, std::size_t capacity,
                                std::size_t* out_len) {
  if (platform_fault_injected(platform_file_op::open_for_reading, path) && fail_with(EACCES)) {
    return false;
  }
  const HANDLE handle = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE && fail_with_last_error()) {
    return false;
  }
  LARGE_INTEGER size{};
  int error = 0;
  // A pipe or a device would answer reads on its own terms, or never.
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    error = EINVAL;
  } else if (!GetFileSizeEx(handle, &size)) {
    error = errno_from_last_error(GetLastError());
  } else if (static_cast<unsigned long long>(size.QuadPart) > capacity) {
    error = EFBIG;
  }
  std::size_t len = 0;
  const auto wanted = static_cast<std::size_t>(size.QuadPart);
  while (error == 0 && len < wanted) {
    DWORD got = 0;
    const std::size_t left = wanted - len;
    const DWORD chunk = left > MAXDWORD ? MAXDWORD : static_cast<DWORD>(left);
    if (!ReadFile(handle, buffer + len, chunk, &got, nullptr)) {
      error = errno_from_last_error(GetLastError());
    } else if (got == 0) {
      error = EIO;
    } else {
      len += got;
    }
  }
  CloseHandle(handle);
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
  owner_only_security security;
  if (!make_owner_only_security(&security) && fail_with_last_error()) {
    return nullptr;
  }
  // CREATE_NEW fails on any existing name, a link included; the reparse flag keeps a link that
  // appears meanwhile from being followed. No sharing: nobody else opens the file while we have
  // it, and DELETE lets it be renamed and deleted through this handle.
  const HANDLE handle =
      CreateFileW(path, GENERIC_READ | GENERIC_WRITE | DELETE, 0, &security.attributes, CREATE_NEW,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE && fail_with_last_error()) {
    return nullptr;
  }
  return stream_on(handle, _O_RDWR | _O_BINARY, "w+b");
}

int platform_flush_file(FILE* file) {
  if (platform_fault_injected(platform_file_op::flush, nullptr) && fail_with(EIO)) {
    return -1;
  }
  if (std::fflush(file) != 0) {
    return -1;
  }
  if (!FlushFileBuffers(handle_of(file)) && fail_with_last_error()) {
    return -1;
  }
  return 0;
}

bool platform_identity_of_file(FILE* file, platform_file_identity* out_identity) {
  return identity_of_handle(handle_of(file), out_identity);
}

bool platform_identity_of_path(const wchar_t* path, platform_file_identity* out_identity) {
  const HANDLE handle = open_for_metadata(path);
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  const bool known = identity_of_handle(handle, out_identity);
  CloseHandle(handle);
  return known;
}

// The temporary folder is the user's own on Windows: the owner is not asked, only what the name
// is and how many names the file has.
path_kind platform_inspect_path(const wchar_t* path) {
  const DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? path_kind::absent
                                                                          : path_kind::other;
  }
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return path_kind::other;
  }
  const HANDLE handle = open_for_metadata(path);
  if (handle == INVALID_HANDLE_VALUE) {
    return path_kind::other;
  }
  platform_file_identity identity;
  DWORD links = 0;
  const bool plain = identity_of_handle(handle, &identity, &links) && links == 1 &&
                     GetFileType(handle) == FILE_TYPE_DISK;
  CloseHandle(handle);
  return plain ? path_kind::own_plain_file : path_kind::other;
}

namespace {

// NT SERVICE\TrustedInstaller, the owner of what Windows installs itself.
constexpr wchar_t TRUSTED_INSTALLER_SID[] =
    L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

bool is_trusted_installer(PSID sid) {
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) {
    return false;
  }
  const bool trusted = std::wcscmp(text, TRUSTED_INSTALLER_SID) == 0;
  LocalFree(text);
  return trusted;
}

// The accounts that may read the file anyway: the current one, the system itself and the
// administrators, who can take any file's ownership.
bool is_own_or_system(PSID sid, PSID user) {
  return EqualSid(sid, user) || IsWellKnownSid(sid, WinLocalSystemSid) ||
         IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || is_trusted_installer(sid);
}

// Whether an entry of the access list lets another account read the data. Denying entries are not
// weighed against it: a file that needs one to keep others out is worth the warning.
bool lets_others_read(PACL dacl, PSID user) {
  constexpr ACCESS_MASK READ_DATA = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) {
      return true;
    }
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0) {
      continue;
    }
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if ((allowed->Mask & READ_DATA) != 0 &&
        !is_own_or_system(reinterpret_cast<PSID>(&allowed->SidStart), user)) {
      return true;
    }
  }
  return false;
}

}  // namespace

file_readers platform_file_readers(const wchar_t* path) {
  if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? file_readers::absent
                                                                          : file_readers::unknown;
  }
  alignas(TOKEN_USER) unsigned char user[TOKEN_USER_SIZE];
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!current_user(user) ||
      GetNamedSecurityInfoW(path, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                            &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return file_readers::unknown;
  }
  // No access list at all lets everyone in.
  const bool others =
      dacl == nullptr || lets_others_read(dacl, reinterpret_cast<TOKEN_USER*>(user)->User.Sid);
  LocalFree(descriptor);
  return others ? file_readers::others : file_readers::own_only;
}

// ---- Files: renames and deletes -----------------------------------------------------------------

bool platform_is_other_files_short_name(const wchar_t* path) {
  return reaches_by_short_name_only(path);
}

int platform_rename_no_replace(const wchar_t* from, const wchar_t* to) {
  if (platform_fault_injected(platform_file_op::rename, from) && fail_with(EACCES)) {
    return -1;
  }
  const HANDLE handle = take_name(from);
  if (handle == INVALID_HANDLE_VALUE) {
    return -1;
  }
  const int result = rename_through_handle(handle, to, false);
  CloseHandle(handle);
  return result;
}

int platform_rename_replace(const wchar_t* from, const wchar_t* to) {
  if (platform_fault_injected(platform_file_op::rename, from) && fail_with(EACCES)) {
    return -1;
  }
  const HANDLE handle = take_name(from);
  if (handle == INVALID_HANDLE_VALUE) {
    return -1;
  }
  // Replacing through a short name would replace another file under its own name.
  int result = -1;
  if (reaches_by_short_name_only(to)) {
    errno = EEXIST;
  } else {
    result = rename_through_handle(handle, to, true);
  }
  CloseHandle(handle);
  return result;
}

// A folder must be open for writing to be flushed. Where that is refused, or the file system has
// no flush for folders, the renames are as durable as its journal makes them.
int platform_flush_folder(const wchar_t* folder) {
  if (platform_fault_injected(platform_file_op::flush_folder, folder) && fail_with(EIO)) {
    return -1;
  }
  const HANDLE handle =
      CreateFileW(folder, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  DWORD error = ERROR_SUCCESS;
  if (handle == INVALID_HANDLE_VALUE) {
    error = GetLastError();
  } else {
    if (!FlushFileBuffers(handle)) {
      error = GetLastError();
    }
    CloseHandle(handle);
  }
  if (error == ERROR_SUCCESS || flush_refused_here(error)) {
    return 0;
  }
  errno = errno_from_last_error(error);
  return -1;
}

int platform_remove(const wchar_t* path) {
  if (platform_fault_injected(platform_file_op::remove, path) && fail_with(EACCES)) {
    return -1;
  }
  const HANDLE handle = take_name(path);
  if (handle == INVALID_HANDLE_VALUE) {
    return -1;
  }
  int result = -1;
  if (is_plain_folder(handle)) {
    errno = EACCES;
  } else {
    result = delete_through_handle(handle);
  }
  CloseHandle(handle);
  return result;
}

// ---- Files: held files --------------------------------------------------------------------------

struct platform_held_file {
  HANDLE handle;
  platform_path path;  // the name the file bears now
};

namespace {

bool fits_path_buffer(const wchar_t* path) { return std::wcslen(path) < PLATFORM_PATH_SIZE; }

platform_held_file* new_held_file(HANDLE handle, const wchar_t* path) {
  auto* held = new platform_held_file{handle, {}};
  std::wcscpy(held->path, path);
  return held;
}

}  // namespace

platform_held_file* platform_hold_open_file(FILE* file, const wchar_t* path) {
  if (!fits_path_buffer(path) && fail_with(ENAMETOOLONG)) {
    return nullptr;
  }
  // The duplicate shares the stream's open file, its share mode and access included.
  HANDLE duplicate = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), handle_of(file), GetCurrentProcess(), &duplicate, 0,
                       FALSE, DUPLICATE_SAME_ACCESS) &&
      fail_with_last_error()) {
    return nullptr;
  }
  return new_held_file(duplicate, path);
}

platform_held_file* platform_hold_name(const wchar_t* path) {
  if (platform_fault_injected(platform_file_op::hold, path) && fail_with(EACCES)) {
    return nullptr;
  }
  if (!fits_path_buffer(path) && fail_with(ENAMETOOLONG)) {
    return nullptr;
  }
  const HANDLE handle = take_name(path);
  if (handle == INVALID_HANDLE_VALUE) {
    return nullptr;
  }
  return new_held_file(handle, path);
}

bool platform_read_held_file(platform_held_file* held, void* out_data, std::size_t capacity,
                             std::size_t* out_len) {
  if (platform_fault_injected(platform_file_op::read_back, held->path) && fail_with(EIO)) {
    return false;
  }
  std::size_t len = 0;
  while (len < capacity) {
    // The offset is given with each read, so the stream's own position does not matter.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(len & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(len) >> 32);
    DWORD got = 0;
    if (!ReadFile(held->handle, static_cast<char*>(out_data) + len, size_as_dword(capacity - len),
                  &got, &at)) {
      if (GetLastError() == ERROR_HANDLE_EOF) {
        break;
      }
      fail_with_last_error();
      return false;
    }
    if (got == 0) {
      break;
    }
    len += got;
  }
  *out_len = len;
  return true;
}

int platform_rename_held_file(platform_held_file* held, const wchar_t* to) {
  if (platform_fault_injected(platform_file_op::rename, held->path) && fail_with(EACCES)) {
    return -1;
  }
  if (rename_through_handle(held->handle, to, false) != 0) {
    return -1;
  }
  std::wcscpy(held->path, to);
  return 0;
}

int platform_rename_held_file_replacing(platform_held_file* held, const wchar_t* to) {
  if (platform_fault_injected(platform_file_op::rename, held->path) && fail_with(EACCES)) {
    return -1;
  }
  // Replacing through a short name would replace another file under its own name.
  if (reaches_by_short_name_only(to) && fail_with(EEXIST)) {
    return -1;
  }
  if (rename_through_handle(held->handle, to, true) != 0) {
    return -1;
  }
  std::wcscpy(held->path, to);
  return 0;
}

namespace {

// FileRenameInfoEx and its flags (Windows 10 1607 and later), which the headers give only to
// builds aimed at that release.
constexpr FILE_INFO_BY_HANDLE_CLASS FILE_RENAME_INFO_EX =
    static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD RENAME_REPLACE_IF_EXISTS = 0x1;
constexpr DWORD RENAME_POSIX_SEMANTICS = 0x2;

// Replaces `to` even while it is open with delete sharing, as POSIX does; file systems and
// releases without these semantics refuse.
bool rename_replacing_held_target(HANDLE handle, const wchar_t* to) {
  const std::size_t to_len = std::wcslen(to);
  alignas(FILE_RENAME_INFO) unsigned char buffer[RENAME_INFO_SIZE] = {};
  auto* rename_info = reinterpret_cast<FILE_RENAME_INFO*>(buffer);
  const DWORD flags = RENAME_REPLACE_IF_EXISTS | RENAME_POSIX_SEMANTICS;
  std::memcpy(buffer, &flags, sizeof flags);  // the Flags member shares ReplaceIfExists' place
  rename_info->RootDirectory = nullptr;
  rename_info->FileNameLength = static_cast<DWORD>(to_len * sizeof(wchar_t));
  std::wmemcpy(rename_info->FileName, to, to_len + 1);
  return SetFileInformationByHandle(handle, FILE_RENAME_INFO_EX, rename_info,
                                    static_cast<DWORD>(sizeof buffer)) != 0;
}

bool overwrite_with_zeros(HANDLE handle) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle, &size)) {
    return false;
  }
  const char zeros[4096] = {};
  uint64_t offset = 0;
  while (offset < static_cast<uint64_t>(size.QuadPart)) {
    const uint64_t left = static_cast<uint64_t>(size.QuadPart) - offset;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD written = 0;
    if (!WriteFile(handle, zeros, static_cast<DWORD>(left < sizeof zeros ? left : sizeof zeros),
                   &written, &at) ||
        written == 0) {
      return false;
    }
    offset += written;
  }
  return FlushFileBuffers(handle) != 0;
}

}  // namespace

int platform_rename_held_file_replacing_wiped(platform_held_file* held, const wchar_t* to,
                                              replaced_bytes* out_bytes) {
  *out_bytes = replaced_bytes::left;
  if (platform_fault_injected(platform_file_op::rename, held->path) && fail_with(EACCES)) {
    return -1;
  }
  if ((std::wcslen(to) >= PLATFORM_PATH_SIZE && fail_with(ENAMETOOLONG)) ||
      (reaches_by_short_name_only(to) && fail_with(EEXIST))) {
    return -1;
  }
  // Only a plain file is held to be written; a link or folder is replaced as a name, or refused.
  const HANDLE replaced =
      CreateFileW(to, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  const bool nothing_replaced =
      replaced == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND;
  // Counted before the rename: a file of more than one name keeps its bytes under the others.
  DWORD links = 0;
  if (replaced != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileInformationByHandle(replaced, &information)) {
      links = information.nNumberOfLinks;
    }
    FILE_ATTRIBUTE_TAG_INFO tag{};
    const bool plain_file =
        GetFileInformationByHandleEx(replaced, FileAttributeTagInfo, &tag, sizeof tag) &&
        (tag.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0;
    if (plain_file && rename_replacing_held_target(held->handle, to)) {
      std::wcscpy(held->path, to);
      if (links > 1) {
        *out_bytes = replaced_bytes::under_other_name;
      } else if (links == 1 && overwrite_with_zeros(replaced)) {
        *out_bytes = replaced_bytes::wiped;
      }
      CloseHandle(replaced);
      return 0;
    }
    // Without those semantics a file held open cannot be replaced: let it go and replace the
    // name as every commit does; its bytes stay where the file system leaves them.
    CloseHandle(replaced);
  }
  if (rename_through_handle(held->handle, to, true) != 0) {
    return -1;
  }
  std::wcscpy(held->path, to);
  if (nothing_replaced) {
    *out_bytes = replaced_bytes::wiped;
  } else if (links > 1) {
    *out_bytes = replaced_bytes::under_other_name;
  }
  return 0;
}

int platform_remove_held_file(platform_held_file* held) {
  if (platform_fault_injected(platform_file_op::remove, held->path) && fail_with(EACCES)) {
    return -1;
  }
  if (is_plain_folder(held->handle) && fail_with(EACCES)) {
    return -1;
  }
  return delete_through_handle(held->handle);
}

void platform_release_file(platform_held_file* held) {
  if (held == nullptr) {
    return;
  }
  CloseHandle(held->handle);
  delete held;
}

// ---- The folder lock ----------------------------------------------------------------------------

struct platform_folder_lock {
  HANDLE folder;
  HANDLE file;
};

namespace {

// Open without delete sharing while the lock is held: the folder cannot be renamed away and
// another take its name, which would let a second run lock the new one beside us.
HANDLE open_folder_for_lock(const wchar_t* folder) {
  return CreateFileW(folder, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool is_folder(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(handle, &information)) {
    return false;
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    SetLastError(ERROR_DIRECTORY);
    return false;
  }
  return true;
}

// The lock file in the folder, without the folder's trailing separators, so that "F\" and
// "\\?\F\" reach it as "F" does.
bool lock_file_path(const wchar_t* folder, wchar_t* out_path) {
  std::wstring trimmed = folder;
  while (trimmed.size() > 1 && (trimmed.back() == L'\\' || trimmed.back() == L'/')) {
    trimmed.pop_back();
  }
  return platform_path_in_folder(out_path, trimmed.c_str(), PLATFORM_FOLDER_LOCK_FILE_NAME);
}

HANDLE create_or_open_unshared(const wchar_t* path, DWORD access) {
  return CreateFileW(path, access, 0, nullptr, OPEN_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// What the attributes show that keeps a file from being a lock file of ours.
folder_lock_fault fault_of_attributes(DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return folder_lock_fault::link;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return folder_lock_fault::folder;
  }
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return folder_lock_fault::read_only;
  }
  return folder_lock_fault::none;
}

// Opened without sharing: while we hold it, every other open fails with a sharing violation
// (one marked for deletion with an access refusal), on this machine and through SMB. One that we
// may not delete (left by another user) is held all the same and stays. A reparse point (a link,
// a cloud placeholder) is opened as itself and refused, so is a folder, a read-only file, a file
// with more names, and a file with contents: ours is always empty, and a link that the file
// system follows all the same (a POSIX symbolic link under Wine) must never let us hold, and then
// delete, its target. What is refused is named in `out_fault`.
HANDLE open_lock_file(const wchar_t* path, folder_lock_fault* out_fault) {
  HANDLE file = create_or_open_unshared(path, GENERIC_READ | GENERIC_WRITE | DELETE);
  if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
    file = create_or_open_unshared(path, GENERIC_READ | GENERIC_WRITE);
  }
  if (file == INVALID_HANDLE_VALUE) {
    // A holder's file marked for deletion, or another user's that we may not write, refuses
    // access too: only what the attributes show is refused for good.
    if (GetLastError() == ERROR_ACCESS_DENIED) {
      const DWORD attributes = GetFileAttributesW(path);
      *out_fault = attributes == INVALID_FILE_ATTRIBUTES ? folder_lock_fault::none
                                                         : fault_of_attributes(attributes);
      SetLastError(ERROR_ACCESS_DENIED);
    }
    return file;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  const bool examined = GetFileInformationByHandle(file, &information) != 0;
  *out_fault =
      examined ? fault_of_attributes(information.dwFileAttributes) : folder_lock_fault::none;
  if (examined && *out_fault == folder_lock_fault::none) {
    if (information.nNumberOfLinks != 1) {
      *out_fault = folder_lock_fault::second_name;
    } else if (information.nFileSizeHigh != 0 || information.nFileSizeLow != 0) {
      *out_fault = folder_lock_fault::has_contents;
    }
  }
  if (!examined || *out_fault != folder_lock_fault::none) {
    CloseHandle(file);
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  return file;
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
  platform_path path;
  if (!lock_file_path(folder, path) && fail_with(ENAMETOOLONG)) {
    return nullptr;
  }
  const HANDLE opened = open_folder_for_lock(folder);
  if (opened == INVALID_HANDLE_VALUE && fail_with_last_error()) {
    return nullptr;
  }
  if (!is_folder(opened)) {
    fail_with_last_error();
    CloseHandle(opened);
    return nullptr;
  }
  // A holder that ended let go with its handles; its file stays and is taken over. Otherwise
  // poll: no wait on another machine's handle can be had.
  constexpr DWORD POLL_MS = 20;
  for (DWORD waited = 0;; waited += POLL_MS) {
    const HANDLE file = open_lock_file(path, out_fault);
    if (file != INVALID_HANDLE_VALUE) {
      return new platform_folder_lock{opened, file};
    }
    const DWORD error = GetLastError();
    const bool held_elsewhere = *out_fault == folder_lock_fault::none &&
                                (error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED);
    if (!held_elsewhere || waited >= wait_ms) {
      fail_with(error == ERROR_SHARING_VIOLATION   ? EWOULDBLOCK
                : error == ERROR_INVALID_PARAMETER ? EINVAL
                                                   : errno_from_last_error(error));
      break;
    }
    Sleep(POLL_MS);
  }
  CloseHandle(opened);
  return nullptr;
}

void platform_unlock_folder(platform_folder_lock* lock) {
  if (lock == nullptr) {
    return;
  }
  // Removed through the hold: nobody else has it open. Should that fail, the empty file stays
  // and the next holder takes it over.
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  SetFileInformationByHandle(lock->file, FileDispositionInfo, &disposition, sizeof disposition);
  CloseHandle(lock->file);
  CloseHandle(lock->folder);
  delete lock;
}

// ---- The clock ----------------------------------------------------------------------------------

int64_t platform_time64() {
  const platform_clock clock = platform_test_clock();
  return clock != nullptr ? clock() : static_cast<int64_t>(_time64(nullptr));
}

bool platform_localtime64(int64_t seconds, std::tm* out_local) {
  const __time64_t value = seconds;
  const std::tm* local = _localtime64(&value);
  if (local == nullptr) {
    return false;
  }
  *out_local = *local;
  return true;
}

int64_t platform_mktime64(std::tm* local) { return static_cast<int64_t>(_mktime64(local)); }

// ---- Text in the ANSI code page -----------------------------------------------------------------

int platform_ansi_to_wide(const char* text, wchar_t* out_wide, int size) {
  return MultiByteToWideChar(CP_ACP, 0, text, -1, out_wide, size);
}

// No best-fit mapping: a letter that the code page lacks becomes its default character instead
// of a look-alike (à would otherwise turn into a).
int platform_wide_to_ansi(const wchar_t* wide, char* out_text, int size) {
  return WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, out_text, size, nullptr,
                             nullptr);
}

// ---- Secrets ------------------------------------------------------------------------------------

bool platform_has_data_protection() { return true; }

namespace {

// The purpose as the optional entropy of the data-protection API.
DATA_BLOB blob_of(std::string_view bytes) {
  return DATA_BLOB{static_cast<DWORD>(bytes.size()),
                   reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

}  // namespace

bool platform_protect_secret(const void* secret, std::size_t len, std::string_view purpose,
                             const wchar_t* description, protection_scope scope,
                             std::vector<unsigned char>* out_blob) {
  if (platform_protection_fault_injected() == platform_protection_fault::protect &&
      fail_with(EIO)) {
    return false;
  }
  DATA_BLOB input{static_cast<DWORD>(len), static_cast<BYTE*>(const_cast<void*>(secret))};
  DATA_BLOB entropy = blob_of(purpose);
  DATA_BLOB output{};
  const DWORD flags = CRYPTPROTECT_UI_FORBIDDEN |
                      (scope == protection_scope::machine ? CRYPTPROTECT_LOCAL_MACHINE : 0);
  if (!CryptProtectData(&input, description, &entropy, nullptr, nullptr, flags, &output) &&
      fail_with_last_error()) {
    return false;
  }
  out_blob->assign(output.pbData, output.pbData + output.cbData);
  LocalFree(output.pbData);
  return true;
}

unprotect_result platform_unprotect_secret(const unsigned char* blob, std::size_t len,
                                           std::string_view purpose, unsigned char* out_secret,
                                           std::size_t capacity, std::size_t* out_len) {
  *out_len = 0;
  if (platform_protection_fault_injected() == platform_protection_fault::unprotect) {
    return unprotect_result::damaged;
  }
  DATA_BLOB input{static_cast<DWORD>(len), const_cast<BYTE*>(blob)};
  DATA_BLOB entropy = blob_of(purpose);
  DATA_BLOB output{};
  if (!CryptUnprotectData(&input, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &output)) {
    // The account's (or the computer's) master key that the blob names is not here.
    return GetLastError() == static_cast<DWORD>(NTE_BAD_KEY_STATE) ? unprotect_result::other_account
                                                                   : unprotect_result::damaged;
  }
  const bool fits = output.cbData <= capacity;
  if (fits) {
    std::memcpy(out_secret, output.pbData, output.cbData);
    *out_len = output.cbData;
  }
  SecureZeroMemory(output.pbData, output.cbData);
  LocalFree(output.pbData);
  return fits ? unprotect_result::opened : unprotect_result::too_long;
}

namespace {

constexpr wchar_t CONSOLE_BACKSPACE = L'\b';
constexpr wchar_t CONSOLE_END_OF_INPUT = 0x1A;  // Ctrl+Z

// Without line input the console keeps no line, so its history (Up arrow, F7, doskey) never holds
// one; echo goes with it. Characters come one by one, and Backspace is ours to apply.
bool read_console_secret_line(HANDLE console, DWORD mode, char* out_line, std::size_t size) {
  if (!SetConsoleMode(console, (mode | ENABLE_PROCESSED_INPUT) &
                                   ~static_cast<DWORD>(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT))) {
    return false;
  }
  std::size_t len = 0;
  wchar_t c = 0;
  DWORD read = 0;
  bool ended = false;
  while (!ended && ReadConsoleW(console, &c, 1, &read, nullptr) && read == 1) {
    if (c == CONSOLE_END_OF_INPUT && len == 0) {
      break;
    }
    if (c == CONSOLE_BACKSPACE) {
      if (len > 0) {
        out_line[--len] = '\0';
      }
      continue;
    }
    ended = c == L'\r' || c == L'\n';
    // A letter beyond ASCII is no passphrase character: '?' has it refused.
    const char byte = ended ? '\n' : c < 0x80 ? static_cast<char>(c) : '?';
    if (len + 1 < size) {
      out_line[len++] = byte;
    }
  }
  out_line[len] = '\0';
  OPENSSL_cleanse(&c, sizeof c);
  SetConsoleMode(console, mode);
  return len > 0;
}

}  // namespace

bool platform_read_secret_line(std::FILE* in, char* out_line, std::size_t size) {
  out_line[0] = '\0';
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(in)));
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) {
    return read_console_secret_line(handle, mode, out_line, size);
  }
  // A pipe or file: its bytes as they come, and what does not fit stays for whoever reads next.
  std::size_t len = 0;
  char c = '\0';
  DWORD read = 0;
  bool ended = false;
  while (!ended && len + 1 < size && ReadFile(handle, &c, 1, &read, nullptr) && read == 1) {
    out_line[len++] = c;
    ended = c == '\n';
  }
  out_line[len] = '\0';
  OPENSSL_cleanse(&c, sizeof c);
  return len > 0;
}

// ---- The process: arguments and console ---------------------------------------------------------

std::vector<std::wstring> platform_arguments(int, char**) {
  std::vector<std::wstring> arguments;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) {
    return arguments;
  }
  for (int i = 1; i < count; ++i) {
    arguments.push_back(wide[i]);
  }
  LocalFree(wide);
  return arguments;
}

// A console shows UTF-8 bytes right only under code page 65001; its wide call needs none.
bool platform_write_text(FILE* stream, std::string_view utf8) {
  const HANDLE handle = handle_of(stream);
  DWORD mode = 0;
  if (utf8.empty() || !GetConsoleMode(handle, &mode)) {
    return std::fwrite(utf8.data(), 1, utf8.size(), stream) == utf8.size() &&
           std::fflush(stream) == 0;
  }
  const int utf8_len = static_cast<int>(utf8.size());
  const int wide_len = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), utf8_len, nullptr, 0);
  if (wide_len <= 0) {
    return false;
  }
  std::wstring wide(static_cast<std::size_t>(wide_len), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), utf8_len, wide.data(), wide_len);
  std::fflush(stream);
  DWORD written = 0;
  return WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) &&
         written == wide.size();
}

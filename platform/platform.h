// The one seam between the portable subsystems and the operating system. Each side
// (platform_win32.cpp, platform_posix.cpp) implements exactly this header; CMake picks the side.
// Paths are wide strings in buffers of PLATFORM_PATH_SIZE units, as Windows keeps them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// MAX_PATH: 259 characters and a terminator.
constexpr std::size_t PLATFORM_PATH_SIZE = 260;

// A path buffer as Windows keeps one.
using platform_path = wchar_t[PLATFORM_PATH_SIZE];

// Backslash on Windows, slash on POSIX.
extern const wchar_t PLATFORM_PATH_SEPARATOR;

// Joins `parts` into `out_path`, a buffer of `size` units. False, with `out_path` empty, when the
// result and its terminator would not fit: a path is refused, never cut.
bool platform_build_path(wchar_t* out_path, std::size_t size,
                         std::initializer_list<std::wstring_view> parts);

// The same into a buffer of PLATFORM_PATH_SIZE units.
inline bool platform_build_path(wchar_t* out_path, std::initializer_list<std::wstring_view> parts) {
  return platform_build_path(out_path, PLATFORM_PATH_SIZE, parts);
}

// "<folder><separator><name><suffix>" into a buffer of PLATFORM_PATH_SIZE units, or false.
bool platform_path_in_folder(wchar_t* out_path, const wchar_t* folder, const wchar_t* name,
                             const wchar_t* suffix = L"");

// Full path of the running executable. False when it cannot be had or did not fit.
bool platform_executable_path(wchar_t* out_path, std::size_t size);

// The user's Documents folder, without a trailing separator. False when unknown.
bool platform_documents_folder(wchar_t* out_path, std::size_t size);

// The user's temporary folder with a trailing separator, with GetTempPathW's result: its length,
// 0 on failure, or the size needed when `size` is too small.
std::size_t platform_temp_folder(wchar_t* out_path, std::size_t size);

enum class directory_result { created, already_exists, failed };

// Creates one directory level. A plain file of that name also counts as already existing.
directory_result platform_create_directory(const wchar_t* path);

// True when anything (file or folder) exists under the name.
bool platform_file_exists(const wchar_t* path);

// Opens an existing file for binary reading without ever blocking (a FIFO or a device at the
// path must not hang the caller) and only when it is a regular file. Null with errno on failure;
// EINVAL for anything but a regular file.
FILE* platform_open_regular_file(const wchar_t* path);

// Creates a new file for binary reading and writing, exclusively and without following a link at
// `path`: readable and writable by its owner only where the system has such a notion. Null with
// errno on failure, EEXIST when anything already bears the name.
FILE* platform_create_new_file(const wchar_t* path);

// fwrite and fclose, through the test fault hook.
std::size_t platform_write_file(FILE* file, const void* data, std::size_t length);
int platform_close_file(FILE* file);

// Pushes the stream's buffer and the file's data to the disk (fsync, FlushFileBuffers), so that
// a later rename cannot reach the disk before the contents do. 0, or -1 with errno.
int platform_flush_file(FILE* file);

// Which file a name or an open stream refers to: device and inode, or volume serial and file
// index. A link is not followed.
struct platform_file_identity {
  uint64_t volume = 0;
  uint64_t index = 0;
};
bool platform_identity_of_file(FILE* file, platform_file_identity* out_identity);
bool platform_identity_of_path(const wchar_t* path, platform_file_identity* out_identity);
bool platform_same_file(const platform_file_identity& a, const platform_file_identity& b);

// What bears a name: nothing, a regular file of the current user with one link, or anything
// else (a link, folder, FIFO, device, another user's file, a file with more names). No link is
// followed.
enum class path_kind { absent, own_plain_file, other };
path_kind platform_inspect_path(const wchar_t* path);

// Renames `from` to `to` without ever replacing an existing `to`; on Windows the move is written
// through to the disk before it returns. 0, or -1 with errno.
int platform_rename_no_replace(const wchar_t* from, const wchar_t* to);

// Renames `from` to `to`, replacing what bears the name `to` (the name, never the file behind
// it). 0, or -1 with errno.
int platform_rename_replace(const wchar_t* from, const wchar_t* to);

// Makes the renames in `folder` durable (fsync of the folder); nothing to do on Windows, where
// the renames are written through. 0, or -1 with errno.
int platform_flush_folder(const wchar_t* folder);

// Deletes a file; a link is deleted itself, never its target. 0, or -1 with errno.
int platform_remove(const wchar_t* path);

// An exclusive lock on one folder against other processes of this program, taken without
// creating anything in the folder: flock on the opened folder, or a named mutex in the session's
// namespace whose name derives from the folder's path. Waits at most `wait_ms` milliseconds;
// null when the lock was not had (errno EWOULDBLOCK when another holder kept it).
struct platform_folder_lock;
platform_folder_lock* platform_lock_folder(const wchar_t* folder, unsigned wait_ms);
void platform_unlock_folder(platform_folder_lock* lock);

// MultiByteToWideChar(CP_ACP, 0, text, -1, out, size): units written including the terminator,
// or 0 when it does not fit.
int platform_ansi_to_wide(const char* text, wchar_t* out_wide, int size);

// WideCharToMultiByte(CP_ACP, ...): bytes written including the terminator, or 0 when it does
// not fit. A character without an equivalent in the code page becomes the default character.
int platform_wide_to_ansi(const wchar_t* wide, char* out_text, int size);

// Seconds since 1970-01-01 UTC (_time64), from the test clock when one is set.
int64_t platform_time64();

// _localtime64: false when the time cannot be converted.
bool platform_localtime64(int64_t seconds, std::tm* out_local);

// _mktime64: normalises `local` and returns seconds since 1970, or -1.
int64_t platform_mktime64(std::tm* local);

// The names of the regular files directly in `folder`, in no particular order: folders, links,
// FIFOs, devices and anything else are left out, and no link is followed. False, with errno,
// when the folder cannot be read.
bool platform_list_folder(const wchar_t* folder, std::vector<std::wstring>* out_names);

// True when `path` names a folder itself (not a link or junction to one) that belongs to the
// current user where the system has such a notion.
bool platform_is_own_folder(const wchar_t* path);

// The program's arguments after its name, as wide strings: from `argv` (UTF-8) on POSIX, from the
// wide command line on Windows, where `argv` is in the ANSI code page and may have lost letters.
std::vector<std::wstring> platform_arguments(int argc, char** argv);

// Writes UTF-8 text to stdout or stderr: to a console as characters (whatever its code page),
// elsewhere as the UTF-8 bytes. False when the text could not be written.
bool platform_write_text(FILE* stream, std::string_view utf8);

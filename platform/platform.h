// The one seam between the portable subsystems and the operating system. Each side
// (platform_win32.cpp, platform_posix.cpp) implements exactly this header; CMake picks the side.
// Paths are wide strings in buffers of PLATFORM_PATH_SIZE units, as Windows keeps them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

// MAX_PATH: 259 characters and a terminator.
constexpr std::size_t PLATFORM_PATH_SIZE = 260;

// Backslash on Windows, slash on POSIX.
extern const wchar_t PLATFORM_PATH_SEPARATOR;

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

// Opens a file by wide path with a C stdio mode ("rb" or "wb"). Files opened for writing are
// readable by their owner only where the system has such a notion. Null with errno on failure.
FILE* platform_open_file(const wchar_t* path, const char* mode);

// Like platform_open_file for writing, but refuses to follow a symbolic link at `path`.
FILE* platform_open_file_no_follow(const wchar_t* path);

// fwrite and fclose, through the test fault hook.
std::size_t platform_write_file(FILE* file, const void* data, std::size_t length);
int platform_close_file(FILE* file);

// Renames `from` to `to` without ever replacing an existing `to`. 0, or -1 with errno.
int platform_rename_no_replace(const wchar_t* from, const wchar_t* to);

// Deletes a file. 0, or -1 with errno.
int platform_remove(const wchar_t* path);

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

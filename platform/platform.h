// The one seam between the portable subsystems and the operating system. Each side
// (platform_win32.cpp, platform_posix.cpp) implements exactly this header; CMake picks the side.
// Paths are wide strings in buffers of PLATFORM_PATH_SIZE units, as Windows keeps them. The
// calls come in sections by topic, and both sides define them in the same order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// ---- Paths and folders --------------------------------------------------------------------------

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

// The names of the regular files directly in `folder`, in no particular order: folders, links,
// FIFOs, devices and anything else are left out, and no link is followed. False, with errno,
// when the folder cannot be read.
bool platform_list_folder(const wchar_t* folder, std::vector<std::wstring>* out_names);

// True when `path` names a folder itself (not a link or junction to one) that belongs to the
// current user where the system has such a notion.
bool platform_is_own_folder(const wchar_t* path);

// A file name in the form in which the file system tells names apart, so that two names with the
// same form name one file: unchanged on POSIX; in upper case by the file system's own rules on
// Windows, whose file systems ignore case ("TxlaneAcme1.pem" and "TxlaneACME1.pem" are one file).
std::wstring platform_file_name_key(std::wstring_view name);

// ---- Files: reading, new files, identity --------------------------------------------------------

// Opens an existing file for binary reading without ever blocking (a FIFO or a device at the
// path must not hang the caller) and only when it is a regular file. Null with errno on failure;
// EINVAL for anything but a regular file.
FILE* platform_open_regular_file(const wchar_t* path);

// Reads the whole of a regular file, opened as platform_open_regular_file opens it, into
// `buffer` with the fewest system calls (the register reads thousands of small files). False
// with errno on failure: EINVAL for anything but a regular file, EFBIG when it holds more than
// `capacity` bytes, EIO when it ends before the size it had when opened.
bool platform_read_regular_file(const wchar_t* path, unsigned char* buffer, std::size_t capacity,
                                std::size_t* out_len);

// Creates a new file for binary reading and writing, exclusively and without following a link at
// `path`. Null with errno on failure, EEXIST when anything already bears the name (on Windows an
// 8.3 short name of another file included). Only the current user may open it: on POSIX mode 0600
// (root aside); on Windows a protected DACL with a single entry granting the current user full
// access, so that nothing is inherited from the folder (an administrator may still take
// ownership, and software with the backup privilege reads past any DACL). On Windows the file is
// also shared with nobody: while the stream, or a hold taken from it, is open, every other open
// for reading, writing or deleting fails, so no other process reads, changes, renames or deletes
// it meanwhile (its attributes and identity can still be asked).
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

// Who besides the current account may read a file: `others` when another account may (on POSIX a
// group or other read bit, or another owner; on Windows an entry of its access list that lets an
// account other than the current one, the system's own and the administrators read its data).
enum class file_readers { absent, own_only, others, unknown };
file_readers platform_file_readers(const wchar_t* path);

// ---- Files: renames and deletes -----------------------------------------------------------------

// Renames, deletes and holds below wait out another process that holds the file without
// delete sharing (a virus scanner, a backup or sync agent) on Windows: a sharing violation or an
// access refusal is tried again, 10 to 480 ms apart, for about 2 s in all per operation, then
// reported as EACCES. A name that reaches a file only through that file's 8.3 short name is not
// that file's name: such a file is never renamed, deleted or held through it.

// True when `path` reaches an existing file or folder only through its 8.3 short name, so that
// the name built is another file's (Windows, where a volume makes short names; never on POSIX).
bool platform_is_other_files_short_name(const wchar_t* path);

// Renames `from` to `to` without ever replacing an existing `to`. 0, or -1 with errno (ENOENT also
// when `from` is only another file's short name).
int platform_rename_no_replace(const wchar_t* from, const wchar_t* to);

// Renames `from` to `to`, replacing what bears the name `to` (the name, never the file behind
// it; never a file whose short name `to` is: EEXIST). 0, or -1 with errno.
int platform_rename_replace(const wchar_t* from, const wchar_t* to);

// Makes the renames in `folder` durable. POSIX: fsync of the folder. Windows: FlushFileBuffers on
// the folder opened for writing, which NTFS and ReFS carry out; where the system refuses to open
// a folder for writing or to flush one (access refused, a file system or network redirector
// without it), nothing more can be done from here and the renames rest on the file system's own
// journal: that counts as done. 0, or -1 with errno (ENOENT for a missing folder).
int platform_flush_folder(const wchar_t* folder);

// Deletes what bears `path` (a file or link itself, never a link's target; never a folder). 0,
// or -1 with errno (ENOENT also when `path` is only another file's short name).
int platform_remove(const wchar_t* path);

// ---- Files: held files --------------------------------------------------------------------------

// A file held open, so that the file checked through the hold is the file renamed or deleted
// through it. On Windows the renames and the delete go through the handle, and nobody else can
// rename or delete the file while it is held (nor open it at all, when it was created by
// platform_create_new_file). POSIX has no such share modes: there each rename or delete first
// checks that the name still bears the held file (ENOENT when it does not).
struct platform_held_file;

// Holds the file open as `file`, which bears `path`, beyond the stream's close. Null with errno.
platform_held_file* platform_hold_open_file(FILE* file, const wchar_t* path);

// Holds whatever bears `path` (a file, folder or link itself, never followed, never opened for its
// contents) so that it can be renamed. Others may go on reading and writing it meanwhile, but on
// Windows an open without delete sharing (as most programs open files) is refused until the hold
// is released. Null with errno: ENOENT when nothing bears the name as its own, EACCES when another
// process kept it held.
platform_held_file* platform_hold_name(const wchar_t* path);

// Reads a file held through platform_hold_open_file from its start: at most `capacity` bytes into
// `out_data`, their number into `out_len`. False with errno.
bool platform_read_held_file(platform_held_file* held, void* out_data, std::size_t capacity,
                             std::size_t* out_len);

// Renames the held file to `to` without ever replacing an existing `to`. 0, or -1 with errno.
int platform_rename_held_file(platform_held_file* held, const wchar_t* to);

// Renames the held file to `to`, replacing what bears `to` (the name, never the file behind it;
// never a file whose short name `to` is: EEXIST), so that the name never goes missing between an
// earlier file and the held one. 0, or -1 with errno.
int platform_rename_held_file_replacing(platform_held_file* held, const wchar_t* to);

// What became of the bytes of a file that a rename replaced.
enum class replaced_bytes {
  wiped,             // overwritten with zeros and flushed, or nothing was replaced
  under_other_name,  // the file has another name (a hard link), which still shows them: kept
  left               // the system did not let them be overwritten
};

// Renames the held file to `to`, replacing what bears `to`, as platform_rename_held_file_replacing
// does; the file it replaces is first held and, once replaced, its bytes are overwritten with
// zeros and flushed before its space is released, where the system lets a replaced file be held
// meanwhile (POSIX; Windows with the POSIX rename semantics of NTFS). A file with another name is
// never overwritten: that name may be the only other copy of what it holds. 0, or -1 with errno.
int platform_rename_held_file_replacing_wiped(platform_held_file* held, const wchar_t* to,
                                              replaced_bytes* out_bytes);

// Deletes the held file (never a folder): on POSIX at once; on Windows it is marked for deletion
// and its name goes when the last handle to it is closed, at the release for a file this process
// created, since nobody else can have it open. 0, or -1 with errno.
int platform_remove_held_file(platform_held_file* held);

// Lets the file go. Null is allowed.
void platform_release_file(platform_held_file* held);

// ---- The folder lock ----------------------------------------------------------------------------

// The lock file in a locked folder. Not a customer's name ("Txlane…"), and no 8.3 short name can
// spell it.
constexpr wchar_t PLATFORM_FOLDER_LOCK_FILE_NAME[] = L".quillon-lock";

// What stands at the lock file's name when it cannot be a lock file of ours (ours is always an
// empty regular file of one name that its holder may write).
enum class folder_lock_fault {
  none,
  has_contents,
  read_only,
  link,  // a symbolic link, junction or other reparse point (a cloud placeholder)
  folder,
  not_a_file,   // a FIFO, device or socket
  second_name,  // a further name of another file
};

// An exclusive lock on one folder against every process that writes it, of every session and
// every machine that reaches the folder: taken from the file system that holds the folder, so
// keyed on the folder itself, never on how its path is spelled. The lock file in the folder is
// opened in the opened folder, never through a link, and only as an empty regular file with one
// name:
// on Windows held open without sharing (nobody else can open it until the holder lets go, which
// an SMB server enforces for every client), on POSIX locked with an open file description lock
// (fcntl F_OFD_SETLK, which NFS carries to the server) and created so that every account that
// may write the folder may lock it. The holder removes the file as it lets go; one left by a
// holder that ended is harmless and taken over. The folder stays open without delete sharing on
// Windows, so it cannot be renamed or removed under the holder. Waits at most `wait_ms`
// milliseconds (on POSIX another account's lock file that we may not open counts as held: it may
// be); null when the lock was not had, with errno (EWOULDBLOCK when another holder kept it) and,
// when something else than a lock file of ours bears the name, `out_fault` saying what, which
// fails at once.
struct platform_folder_lock;
platform_folder_lock* platform_lock_folder(const wchar_t* folder, unsigned wait_ms,
                                           folder_lock_fault* out_fault = nullptr);
void platform_unlock_folder(platform_folder_lock* lock);

// ---- The clock ----------------------------------------------------------------------------------

// Seconds since 1970-01-01 UTC (_time64), from the test clock when one is set.
int64_t platform_time64();

// _localtime64: false when the time cannot be converted.
bool platform_localtime64(int64_t seconds, std::tm* out_local);

// _mktime64: normalises `local` and returns seconds since 1970, or -1.
int64_t platform_mktime64(std::tm* local);

// ---- Text in the ANSI code page -----------------------------------------------------------------

// MultiByteToWideChar(CP_ACP, 0, text, -1, out, size): units written including the terminator,
// or 0 when it does not fit.
int platform_ansi_to_wide(const char* text, wchar_t* out_wide, int size);

// WideCharToMultiByte(CP_ACP, ...): bytes written including the terminator, or 0 when it does
// not fit. A character without an equivalent in the code page becomes the default character.
int platform_wide_to_ansi(const wchar_t* wide, char* out_text, int size);

// ---- Secrets ------------------------------------------------------------------------------------

// The system's data protection (on Windows the data-protection API, CryptProtectData), which ties
// a secret to the current account or, with `machine`, to this computer. POSIX has none.
enum class protection_scope { user, machine };

// True where platform_protect_secret can protect anything.
bool platform_has_data_protection();

// Protects `len` bytes of `secret` under `purpose` (the optional entropy: a blob made under
// another purpose does not open) with `description` stored beside it. The blob goes to
// `out_blob`. False with errno: ENOSYS where the system has no data protection.
bool platform_protect_secret(const void* secret, std::size_t len, std::string_view purpose,
                             const wchar_t* description, protection_scope scope,
                             std::vector<unsigned char>* out_blob);

enum class unprotect_result {
  opened,
  other_account,  // protected for another account or another computer
  damaged,        // changed, cut short, or protected under another purpose
  too_long,       // opened, but longer than the caller's buffer
  unavailable     // the system has no data protection
};

// Opens a blob of platform_protect_secret made under `purpose`: its secret into `out_secret`, at
// most `capacity` bytes, their number into `out_len`. Whatever the system gave is wiped before it
// is released, on every path.
unprotect_result platform_unprotect_secret(const unsigned char* blob, std::size_t len,
                                           std::string_view purpose, unsigned char* out_secret,
                                           std::size_t capacity, std::size_t* out_len);

// Reads one line from `in` into `out_line`, at most `size` - 1 bytes with its line end, and
// terminates it; true when it read anything. Nothing of it stays in a stream buffer: the bytes are
// read from the descriptor or handle one at a time, and what was read beyond the line stays unread.
// From a pipe or file the bytes come as they are (CR LF included). From a terminal or console
// nothing typed is shown and nothing enters a line history: on POSIX the terminal's echo is off
// for the read (its own line editing still takes Backspace); on Windows the console is read
// character by character with echo and line input off, Backspace handled here, Enter ending the
// line as "\n", so that the console keeps no line to recall (Up arrow, F7). There the rest of a
// line longer than the buffer is read and dropped, so that no shell reads it afterwards.
bool platform_read_secret_line(std::FILE* in, char* out_line, std::size_t size);

// ---- The process: arguments and console ---------------------------------------------------------

// The program's arguments after its name, as wide strings: from `argv` (UTF-8) on POSIX, from the
// wide command line on Windows, where `argv` is in the ANSI code page and may have lost letters.
std::vector<std::wstring> platform_arguments(int argc, char** argv);

// Writes UTF-8 text to stdout or stderr: to a console as characters (whatever its code page),
// elsewhere as the UTF-8 bytes. False when the text could not be written.
bool platform_write_text(FILE* stream, std::string_view utf8);

// Files the program may write, and the folders it writes them to.
#pragma once

#include <string>
#include <vector>

std::wstring folder_of(const std::wstring& path);

std::wstring output_folder();
std::wstring temp_report();

bool file_exists(const std::wstring& path);
std::string file_bytes(const std::wstring& path);

// The local time as "YYYY-MM-DD HH:MM:SS", which orders like the time itself.
std::string local_time_text();

// Names and write times of everything in the output folder.
std::vector<std::wstring> output_files();
// The output folder's files plus the temporary report.
std::vector<std::wstring> written_files();

// Saves the whole screen (the virtual desktop) as a 24-bit BMP file.
void save_screenshot(const std::wstring& path);

// Texts as the program shows them: its string table, from the same source as the resources, and
// conversions between the code pages the driver meets.
#pragma once

#include <string>
#include <vector>

constexpr int TEXT_BUFFER_SIZE = 4096;

// One entry of the string table, its text as Windows-1250 bytes.
struct table_string {
  int id;
  const char* text;
};

// Quillon.exe's table, which QuillonRegister.exe carries too.
const std::vector<table_string>& string_table();
std::string table_text(int id);

// QuillonRegister.exe's own table.
const std::vector<table_string>& register_string_table();
std::string register_text(int id);

// Replaces the placeholders of a table text, in order, like printf with %s arguments only.
std::string fill(const std::string& pattern, const std::vector<std::string>& values);

// Between the ANSI code page and UTF-16.
std::string narrow(const std::wstring& wide);
std::wstring widen(const std::string& text);

std::wstring utf8_to_wide(const char* utf8);
// A UTF-8 text as the Windows-1250 bytes that the dialog's ANSI texts hold.
std::string cp1250_of(const char* utf8);

// A list view in another process: its messages carry pointers, which Windows does not carry
// between processes, so the driver lends them memory inside the program's process.
#pragma once

#include <windows.h>

#include <string>

#include "tests/app/driver/process.h"

class remote_list {
 public:
  remote_list(const quillon& app, HWND list);
  ~remote_list();
  remote_list(const remote_list&) = delete;
  remote_list& operator=(const remote_list&) = delete;

  int count() const;
  int column_count() const;
  std::wstring cell(int item, int column) const;
  std::wstring heading(int column) const;
  // The header's sort arrow on the column: HDF_SORTUP, HDF_SORTDOWN or 0.
  int sort_arrow(int column) const;
  // The selected item, or -1.
  int selected() const;
  // The cell's rectangle on the screen.
  RECT cell_on_screen(int item, int column) const;
  // The column's header on the screen.
  RECT heading_on_screen(int column) const;
  int column_width(int column) const;
  // How wide the list draws `text` in its font, without the cell's margins.
  int string_width(const std::wstring& text) const;
  // The item whose first cell reads `text`, or -1.
  int find(int column, const std::wstring& text) const;

 private:
  // Copies `size` bytes to the lent memory, sends the message with its address, copies back.
  LRESULT send(HWND window, UINT message, WPARAM wparam, void* data, std::size_t size) const;

  HWND list_;
  HWND header_;
  HANDLE process_;
  BYTE* lent_;
};

// The register's certificates as the dialog's list shows them: the columns, one row of texts per
// certificate, and the order of the lines, which sorting changes by rearranging an index. The list
// view holds no text of its own (it asks for each visible cell), so a folder of ten thousand
// certificates costs building the texts once and sorting an index, never inserting ten thousand
// items. Each column is one line of the table in register_rows.cpp: its heading, its text and how
// it orders the lines.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

#include "register/register.h"

// The state's word in the operator's language, by certificate_state.
using state_words = std::vector<std::wstring>;

class register_rows {
 public:
  // Columns are numbered from 0 in display order.
  static int column_count();
  // The column's heading: a string id of the program.
  static UINT heading_id(int column);
  // Whether the column orders the lines by the certificates' states, which a revocation changes.
  static bool orders_by_state(int column);

  // Rows for the certificates, which must outlive them unchanged, in the register's own order.
  void assign(const std::vector<issued_certificate>& certificates, const state_words& words);

  std::size_t size() const { return order_.size(); }
  // The certificate on `line` (0-based, in the current order); `line` must be below size().
  const issued_certificate& certificate_at(std::size_t line) const;
  const std::wstring& cell(std::size_t line, int column) const;
  // The line that shows the certificate file `file`, or -1.
  int line_of_file(const std::wstring& file) const;

  // Writes each line's state word anew from its certificate, whose state may have changed.
  void restate(const state_words& words);

  // Orders the lines by `column`; equal keys keep the register's own order.
  void sort(int column, bool ascending);

  // Up to `count` of the column's cells with the most characters: what its width has to fit.
  std::vector<const std::wstring*> longest_cells(int column, std::size_t count) const;

 private:
  std::wstring& row_cell(std::size_t row, int column);
  const std::wstring& row_cell(std::size_t row, int column) const;
  int compare(std::size_t first_row, std::size_t second_row, int column) const;

  std::vector<const issued_certificate*> certificates_;  // by row, in the register's order
  std::vector<std::wstring> cells_;                      // row by row, column_count() to a row
  std::vector<std::size_t> order_;                       // line -> row
};

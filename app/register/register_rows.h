// The register's certificates as the dialog's list shows them: one row of texts per certificate,
// and the order of the lines, which sorting changes by rearranging an index. The list view holds
// no text of its own (it asks for each visible cell), so a folder of ten thousand certificates
// costs building the texts once and sorting an index, never inserting ten thousand items.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

#include "register/register.h"

// In display order: what an operator reads first comes first.
enum register_column {
  COLUMN_COMPANY,
  COLUMN_ICO,
  COLUMN_STATE,
  COLUMN_VALID_TO,
  COLUMN_VALID_FROM,
  COLUMN_SERVER,
  COLUMN_EMAIL,
  COLUMN_SERIAL,
  COLUMN_FILE,
  COLUMN_COUNT
};

// The state's word in the operator's language, by certificate_state.
using state_words = std::vector<std::wstring>;

class register_rows {
 public:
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
  struct row {
    const issued_certificate* certificate;
    std::wstring cells[COLUMN_COUNT];
  };

  int compare(const row& first, const row& second, int column) const;

  std::vector<row> rows_;
  std::vector<std::size_t> order_;  // line -> row
};

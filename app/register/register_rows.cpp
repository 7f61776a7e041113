/*
 * Turns issued certificates into the list's rows. Each row keeps a pointer to its certificate and
 * one wide text per column, stored flat in cells_ as rows times columns. order_ maps each shown
 * line to a row. assign must run first, and the caller's vector must stay unchanged while the rows
 * are used. sort only permutes order_, so cell and certificate_at translate a line through it, and
 * restate rewrites only the state column. compare orders by the column's kind, and longest_cells
 * feeds the column widths.
 */
#include "app/register/register_rows.h"

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <iterator>

#include "app/register/resource.h"
#include "app/shell_text.h"
#include "register/text_encoding.h"

namespace {

// What a column shows, which decides how it orders the lines.
enum class column_kind { text, serial, valid_from, valid_to, state };

// One column: its heading, how it orders, and how its text is taken from a certificate.
struct column {
  UINT heading_id;
  column_kind kind;
  // The cell's text in UTF-8; none for the state, whose word is the operator's language's.
  std::string (*text)(const issued_certificate& certificate);
};

// In display order: what an operator reads first comes first.
const column COLUMNS[] = {
    {IDS_COLUMN_COMPANY, column_kind::text,
     [](const issued_certificate& certificate) { return certificate.company; }},
    {IDS_COLUMN_ICO, column_kind::text,
     [](const issued_certificate& certificate) { return certificate.ico; }},
    {IDS_COLUMN_STATE, column_kind::state, nullptr},
    {IDS_COLUMN_VALID_TO, column_kind::valid_to,
     [](const issued_certificate& certificate) { return czech_date(certificate.not_after); }},
    {IDS_COLUMN_VALID_FROM, column_kind::valid_from,
     [](const issued_certificate& certificate) { return czech_date(certificate.not_before); }},
    {IDS_COLUMN_SERVER, column_kind::text,
     [](const issued_certificate& certificate) { return certificate.server; }},
    {IDS_COLUMN_EMAIL, column_kind::text,
     [](const issued_certificate& certificate) { return certificate.email; }},
    {IDS_COLUMN_SERIAL, column_kind::serial,
     [](const issued_certificate& certificate) { return certificate.serial; }},
    {IDS_COLUMN_FILE, column_kind::text,
     [](const issued_certificate& certificate) { return shown_file_name(certificate.file); }},
};

// Nine columns; every row holds this many cells.
constexpr int COLUMN_COUNT = static_cast<int>(std::size(COLUMNS));

// Gives -1, 0 or 1, as in three_way(5, 9) == -1, avoiding the overflow a subtraction of 64-bit
// times could cause.
int three_way(int64_t first, int64_t second) {
  if (first < second) {
    return -1;
  }
  return first > second ? 1 : 0;
}

// Serials are hex without leading zeros, so the shorter is the smaller.
int compare_serials(const std::wstring& first, const std::wstring& second) {
  // For example "FF" and "100": the lengths 2 and 3 put "FF" first, where wcscmp alone would put
  // "100" first because '1' sorts before 'F'.
  const int by_length =
      three_way(static_cast<int64_t>(first.size()), static_cast<int64_t>(second.size()));
  return by_length != 0 ? by_length : std::wcscmp(first.c_str(), second.c_str());
}

// Words are indexed by the state's enum value; a state beyond the table gets an empty cell.
std::wstring state_word(const issued_certificate& certificate, const state_words& words) {
  const auto state = static_cast<std::size_t>(certificate.state);
  return state < words.size() ? words[state] : std::wstring();
}

}  // namespace

int register_rows::column_count() { return COLUMN_COUNT; }

// The column must be within [0, column_count()); it is not checked.
UINT register_rows::heading_id(int column) { return COLUMNS[column].heading_id; }

// A column of -1, the unsorted list, is never ordered by state.
bool register_rows::orders_by_state(int column) {
  return column >= 0 && column < COLUMN_COUNT && COLUMNS[column].kind == column_kind::state;
}

void register_rows::assign(const std::vector<issued_certificate>& certificates,
                           const state_words& words) {
  // Clearing before resizing makes every cell a fresh empty string, so nothing from the previous
  // register remains.
  certificates_.clear();
  cells_.clear();
  certificates_.resize(certificates.size());
  cells_.resize(certificates.size() * static_cast<std::size_t>(COLUMN_COUNT));
  order_.resize(certificates.size());
  for (std::size_t row = 0; row < certificates.size(); ++row) {
    const issued_certificate& certificate = certificates[row];
    // Only the address is kept: the certificates must outlive the rows.
    certificates_[row] = &certificate;
    for (int column = 0; column < COLUMN_COUNT; ++column) {
      const auto text = COLUMNS[column].text;
      // The state column has no text function and takes the operator's word for the state.
      row_cell(row, column) =
          text != nullptr ? wide_of_utf8(text(certificate)) : state_word(certificate, words);
    }
    // Until sorted, line n is row n, in the register's own order.
    order_[row] = row;
  }
}

void register_rows::restate(const state_words& words) {
  for (std::size_t row = 0; row < certificates_.size(); ++row) {
    for (int column = 0; column < COLUMN_COUNT; ++column) {
      // Only the state column depends on the state, so the other texts stay as assign made them.
      if (COLUMNS[column].kind == column_kind::state) {
        row_cell(row, column) = state_word(*certificates_[row], words);
      }
    }
  }
}

const issued_certificate& register_rows::certificate_at(std::size_t line) const {
  // The line is the shown position; order_ turns it into the stored row.
  return *certificates_[order_[line]];
}

const std::wstring& register_rows::cell(std::size_t line, int column) const {
  return row_cell(order_[line], column);
}

// Returns the first line in shown order whose file matches, or -1.
int register_rows::line_of_file(const std::wstring& file) const {
  for (std::size_t line = 0; line < order_.size(); ++line) {
    if (certificates_[order_[line]]->file == file) {
      return static_cast<int>(line);
    }
  }
  return -1;
}

void register_rows::sort(int column, bool ascending) {
  // The tie-break on the row index keeps the comparison a strict order, and it holds in both
  // directions. Equal keys therefore stay in register order even when descending.
  std::sort(order_.begin(), order_.end(), [&](std::size_t first, std::size_t second) {
    const int order = compare(first, second, column);
    if (order != 0) {
      return ascending ? order < 0 : order > 0;
    }
    // Equal keys keep the register's own order: file name, then start of validity.
    return first < second;
  });
}

// Row-major indexing: with 9 columns, row 2 column 3 is cells_[21].
std::wstring& register_rows::row_cell(std::size_t row, int column) {
  return cells_[row * static_cast<std::size_t>(COLUMN_COUNT) + static_cast<std::size_t>(column)];
}

const std::wstring& register_rows::row_cell(std::size_t row, int column) const {
  return cells_[row * static_cast<std::size_t>(COLUMN_COUNT) + static_cast<std::size_t>(column)];
}

// Dates compare by their timestamps, not by the shown text, which would not sort chronologically.
int register_rows::compare(std::size_t first_row, std::size_t second_row, int column) const {
  const issued_certificate& a = *certificates_[first_row];
  const issued_certificate& b = *certificates_[second_row];
  switch (COLUMNS[column].kind) {
    case column_kind::serial:
      return compare_serials(row_cell(first_row, column), row_cell(second_row, column));
    case column_kind::valid_from:
      return three_way(a.not_before, b.not_before);
    case column_kind::valid_to:
      return three_way(a.not_after, b.not_after);
    case column_kind::state:
      // The order in which the states are decided, which puts the ones to act on together.
      return three_way(static_cast<int64_t>(a.state), static_cast<int64_t>(b.state));
    case column_kind::text:
      break;
  }
  // Text columns ignore case, so "abc" and "ABC" are equal and fall back to register order.
  return ::lstrcmpiW(row_cell(first_row, column).c_str(), row_cell(second_row, column).c_str());
}

// Keeps up to count pointers, longest first, replacing the shortest only with a strictly longer
// text. With count 2 and lengths 3, 7, 5: [3], then [7,3], then [7,5]. A count of 0 returns none.
std::vector<const std::wstring*> register_rows::longest_cells(int column, std::size_t count) const {
  std::vector<const std::wstring*> longest;
  const auto longer = [](const std::wstring* first, const std::wstring* second) {
    return first->size() > second->size();
  };
  for (std::size_t row = 0; row < certificates_.size(); ++row) {
    const std::wstring* text = &row_cell(row, column);
    if (longest.size() < count) {
      longest.push_back(text);
      std::sort(longest.begin(), longest.end(), longer);
    } else if (count > 0 && text->size() > longest.back()->size()) {
      longest.back() = text;
      std::sort(longest.begin(), longest.end(), longer);
    }
  }
  return longest;
}

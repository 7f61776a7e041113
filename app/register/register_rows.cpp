#include "app/register/register_rows.h"

#include <algorithm>
#include <cstdint>
#include <cwchar>

#include "app/shell_text.h"
#include "register/text_encoding.h"

namespace {

int three_way(int64_t first, int64_t second) {
  if (first < second) {
    return -1;
  }
  return first > second ? 1 : 0;
}

// Serials are hex without leading zeros, so the shorter is the smaller.
int compare_serials(const std::wstring& first, const std::wstring& second) {
  const int by_length =
      three_way(static_cast<int64_t>(first.size()), static_cast<int64_t>(second.size()));
  return by_length != 0 ? by_length : std::wcscmp(first.c_str(), second.c_str());
}

}  // namespace

namespace {

std::wstring state_word(const issued_certificate& certificate, const state_words& words) {
  const auto state = static_cast<std::size_t>(certificate.state);
  return state < words.size() ? words[state] : std::wstring();
}

}  // namespace

void register_rows::assign(const std::vector<issued_certificate>& certificates,
                           const state_words& words) {
  rows_.clear();
  rows_.resize(certificates.size());
  order_.resize(certificates.size());
  for (std::size_t index = 0; index < certificates.size(); ++index) {
    const issued_certificate& certificate = certificates[index];
    row& line = rows_[index];
    line.certificate = &certificate;
    line.cells[COLUMN_COMPANY] = wide_of_utf8(certificate.company);
    line.cells[COLUMN_ICO] = wide_of_utf8(certificate.ico);
    line.cells[COLUMN_STATE] = state_word(certificate, words);
    line.cells[COLUMN_VALID_TO] = wide_of_utf8(czech_date(certificate.not_after));
    line.cells[COLUMN_VALID_FROM] = wide_of_utf8(czech_date(certificate.not_before));
    line.cells[COLUMN_SERVER] = wide_of_utf8(certificate.server);
    line.cells[COLUMN_EMAIL] = wide_of_utf8(certificate.email);
    line.cells[COLUMN_SERIAL] = wide_of_utf8(certificate.serial);
    line.cells[COLUMN_FILE] = wide_of_utf8(shown_file_name(certificate.file));
    order_[index] = index;
  }
}

void register_rows::restate(const state_words& words) {
  for (row& line : rows_) {
    line.cells[COLUMN_STATE] = state_word(*line.certificate, words);
  }
}

const issued_certificate& register_rows::certificate_at(std::size_t line) const {
  return *rows_[order_[line]].certificate;
}

const std::wstring& register_rows::cell(std::size_t line, int column) const {
  return rows_[order_[line]].cells[column];
}

int register_rows::line_of_file(const std::wstring& file) const {
  for (std::size_t line = 0; line < order_.size(); ++line) {
    if (rows_[order_[line]].certificate->file == file) {
      return static_cast<int>(line);
    }
  }
  return -1;
}

void register_rows::sort(int column, bool ascending) {
  std::sort(order_.begin(), order_.end(), [&](std::size_t first, std::size_t second) {
    const int order = compare(rows_[first], rows_[second], column);
    if (order != 0) {
      return ascending ? order < 0 : order > 0;
    }
    // Equal keys keep the register's own order: file name, then start of validity.
    return first < second;
  });
}

int register_rows::compare(const row& first, const row& second, int column) const {
  const issued_certificate& a = *first.certificate;
  const issued_certificate& b = *second.certificate;
  switch (column) {
    case COLUMN_SERIAL:
      return compare_serials(first.cells[column], second.cells[column]);
    case COLUMN_VALID_FROM:
      return three_way(a.not_before, b.not_before);
    case COLUMN_VALID_TO:
      return three_way(a.not_after, b.not_after);
    case COLUMN_STATE:
      // The order in which the states are decided, which puts the ones to act on together.
      return three_way(static_cast<int64_t>(a.state), static_cast<int64_t>(b.state));
    default:
      return ::lstrcmpiW(first.cells[column].c_str(), second.cells[column].c_str());
  }
}

std::vector<const std::wstring*> register_rows::longest_cells(int column, std::size_t count) const {
  std::vector<const std::wstring*> longest;
  const auto longer = [](const std::wstring* first, const std::wstring* second) {
    return first->size() > second->size();
  };
  for (const row& line : rows_) {
    const std::wstring* text = &line.cells[column];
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

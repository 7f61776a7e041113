// The register dialog's list of certificates: the list view with the columns and rows of
// register_rows, each state's word and colours, the order the operator chose by clicking a
// heading, and columns as wide as their texts. The list view keeps neither texts nor colours: as
// it draws, it asks its owner for each cell's text (LVN_GETDISPINFOW) and each line's colours
// (NM_CUSTOMDRAW), so the dialog passes both notifications here and the list answers them from
// the rows it keeps.
#pragma once

#include <windows.h>

#include <commctrl.h>
#include <string>
#include <vector>

#include "app/framework/list_ctrl.h"
#include "app/register/register_rows.h"
#include "register/register.h"

class register_list {
 public:
  register_list() = default;
  register_list(const register_list&) = delete;
  register_list& operator=(const register_list&) = delete;

  // The list view, for the dialog to bind to its control and to lay out.
  CListCtrl& control() { return list_; }

  // Once the list view exists: its style, its headings and the states' words.
  void prepare();
  // Shows the certificates, which must outlive the list unchanged, in the chosen order, and
  // selects the line of `file_to_select` when there is one.
  void show(const std::vector<issued_certificate>& certificates,
            const std::wstring& file_to_select);
  // After the shown certificates' states changed in place: their words anew, and the lines in
  // order again when the list is sorted by state.
  void restate();
  // The certificate of the selected line, or null.
  const issued_certificate* selected() const;

  // A click on a heading sorts by its column; a second click on the same column turns the order
  // round.
  void sort_by(int clicked_column);
  // The cell's text for an LVN_GETDISPINFOW request.
  void answer_text_request(NMLVDISPINFOW* request) const;
  // The state's colours, or the selection's, for an NM_CUSTOMDRAW request; returns the
  // notification's result.
  LRESULT answer_custom_draw(NMLVCUSTOMDRAW* draw) const;

 private:
  // Orders the lines by the chosen column and keeps the selected certificate selected.
  void sort();
  void select_file(const std::wstring& file);
  // Each column as wide as its heading and its widest cell.
  void size_columns();

  CListCtrl list_;
  register_rows rows_;
  state_words state_words_;
  int sort_column_ = -1;
  bool sort_ascending_ = true;
};

#include "app/register/register_list.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "app/register/resource.h"
#include "app/shell_text.h"

namespace {

// Room for the cell's margins beside the widest text; how many of a column's longest texts (by
// characters) are measured, since letters differ in width.
constexpr int COLUMN_PADDING = 14;
constexpr std::size_t MEASURED_CELLS = 12;

constexpr COLORREF WHITE = RGB(255, 255, 255);
constexpr COLORREF BLACK = RGB(0, 0, 0);
constexpr COLORREF GREY = RGB(128, 128, 128);

// The word and the colours of each state. What needs the operator stands out: a renewed
// certificate's predecessor that still works in red, one about to end in yellow; what no longer
// works is greyed.
const struct {
  certificate_state state;
  UINT text_id;
  COLORREF text;
  COLORREF background;
} STATE_LOOKS[] = {
    {certificate_state::foreign, IDS_STATE_FOREIGN, RGB(128, 0, 128), WHITE},
    {certificate_state::revoked, IDS_STATE_REVOKED, GREY, RGB(224, 224, 224)},
    {certificate_state::expired, IDS_STATE_EXPIRED, GREY, WHITE},
    {certificate_state::superseded, IDS_STATE_SUPERSEDED, BLACK, RGB(255, 190, 190)},
    {certificate_state::expiring, IDS_STATE_EXPIRING, BLACK, RGB(255, 236, 150)},
    {certificate_state::valid, IDS_STATE_VALID, BLACK, WHITE},
};

}  // namespace

void register_list::prepare() {
  list_.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
  list_.SetUnicodeNotifications();
  for (int i = 0; i < register_rows::column_count(); ++i) {
    list_.InsertColumn(i, loaded_wide(register_rows::heading_id(i)).c_str(), LVCFMT_LEFT, 0);
  }
  state_words_.assign(std::size(STATE_LOOKS), std::wstring());
  for (const auto& look : STATE_LOOKS) {
    state_words_[static_cast<std::size_t>(look.state)] = loaded_wide(look.text_id);
  }
  size_columns();
}

void register_list::show(const std::vector<issued_certificate>& certificates,
                         const std::wstring& file_to_select) {
  rows_.assign(certificates, state_words_);
  if (sort_column_ >= 0) {
    rows_.sort(sort_column_, sort_ascending_);
  }
  list_.SetItemState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  list_.SetItemCount(static_cast<int>(rows_.size()));
  size_columns();
  select_file(file_to_select);
  list_.RedrawAllItems();
}

void register_list::restate() {
  rows_.restate(state_words_);
  if (register_rows::orders_by_state(sort_column_)) {
    sort();
  } else {
    list_.RedrawAllItems();
  }
}

const issued_certificate* register_list::selected() const {
  const int line = list_.GetNextItem(-1, LVNI_SELECTED);
  if (line < 0 || static_cast<std::size_t>(line) >= rows_.size()) {
    return nullptr;
  }
  return &rows_.certificate_at(static_cast<std::size_t>(line));
}

void register_list::sort_by(int clicked_column) {
  sort_ascending_ = clicked_column == sort_column_ ? !sort_ascending_ : true;
  sort_column_ = clicked_column;
  sort();
}

void register_list::sort() {
  if (sort_column_ < 0) {
    return;
  }
  const issued_certificate* selected_certificate = selected();
  const std::wstring selected_file =
      selected_certificate != nullptr ? selected_certificate->file : std::wstring();
  {
    CWaitCursor wait;
    rows_.sort(sort_column_, sort_ascending_);
  }
  list_.SetItemState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  select_file(selected_file);
  list_.SetSortArrow(sort_column_, sort_ascending_);
  list_.RedrawAllItems();
}

void register_list::select_file(const std::wstring& file) {
  const int line = file.empty() ? -1 : rows_.line_of_file(file);
  if (line < 0) {
    return;
  }
  list_.SetItemState(line, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  list_.EnsureVisible(line);
}

void register_list::size_columns() {
  const HWND list = list_.GetSafeHwnd();
  const HDC dc = ::GetDC(list);
  const auto font = reinterpret_cast<HFONT>(::SendMessageW(list, WM_GETFONT, 0, 0));
  const HGDIOBJ previous_font = ::SelectObject(dc, font);
  const auto text_width = [dc](const std::wstring& text) {
    SIZE size{};
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    return size.cx;
  };
  for (int column = 0; column < register_rows::column_count(); ++column) {
    // The heading also has room for the sort arrow.
    LONG width = text_width(loaded_wide(register_rows::heading_id(column))) + 2 * COLUMN_PADDING;
    for (const std::wstring* cell : rows_.longest_cells(column, MEASURED_CELLS)) {
      width = std::max(width, text_width(*cell) + COLUMN_PADDING);
    }
    list_.SetColumnWidth(column, static_cast<int>(width));
  }
  ::SelectObject(dc, previous_font);
  ::ReleaseDC(list, dc);
}

void register_list::answer_text_request(NMLVDISPINFOW* request) const {
  const int line = request->item.iItem;
  const int column = request->item.iSubItem;
  if (line < 0 || static_cast<std::size_t>(line) >= rows_.size() || column < 0 ||
      column >= register_rows::column_count()) {
    return;
  }
  FillDispInfoText(request, rows_.cell(static_cast<std::size_t>(line), column).c_str());
}

LRESULT register_list::answer_custom_draw(NMLVCUSTOMDRAW* draw) const {
  const DWORD stage = draw->nmcd.dwDrawStage;
  if (stage == CDDS_PREPAINT) {
    return CDRF_NOTIFYITEMDRAW;
  }
  const bool item = stage == CDDS_ITEMPREPAINT;
  if (!item && stage != (CDDS_ITEMPREPAINT | CDDS_SUBITEM)) {
    return CDRF_DODEFAULT;
  }
  const auto line = static_cast<std::size_t>(draw->nmcd.dwItemSpec);
  if (line >= rows_.size()) {
    return CDRF_DODEFAULT;
  }
  for (const auto& look : STATE_LOOKS) {
    if (look.state == rows_.certificate_at(line).state) {
      draw->clrText = look.text;
      draw->clrTextBk = look.background;
    }
  }
  // The list would grey the selected line once it loses the focus (while a reason is chosen),
  // nearly invisible on the dialog's face: the line keeps the selection's colours throughout,
  // in every cell. The list's own state says which line that is; the drawing state need not.
  const int drawn = static_cast<int>(line);
  if (list_.GetItemState(drawn, LVIS_SELECTED) != 0) {
    draw->clrText = ::GetSysColor(COLOR_HIGHLIGHTTEXT);
    draw->clrTextBk = ::GetSysColor(COLOR_HIGHLIGHT);
    draw->nmcd.uItemState &= ~static_cast<UINT>(CDIS_SELECTED);
  }
  return item ? CDRF_NEWFONT | CDRF_NOTIFYSUBITEMDRAW : CDRF_NEWFONT;
}

/*
 * Wraps list-view and header messages, all sent with SendMessageW, so texts pass in the wide
 * LVCOLUMNW, HDITEMW and NMLVDISPINFOW forms. Item count, item state and redraw suit a virtual
 * list, whose owner answers each cell request with FillDispInfoText.
 */
#include "app/framework/list_ctrl.h"

DWORD CListCtrl::SetExtendedStyle(DWORD extended_style) {
  return static_cast<DWORD>(
      ::SendMessageW(m_hWnd, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(extended_style)));
}

void CListCtrl::SetUnicodeNotifications() { ::SendMessageW(m_hWnd, LVM_SETUNICODEFORMAT, TRUE, 0); }

int CListCtrl::InsertColumn(int column, const wchar_t* heading, int format, int width) {
  LVCOLUMNW entry{};
  // LVCF_SUBITEM ties the column to the subitem with its own index, so column 2 shows subitem 2's
  // text.
  entry.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
  entry.fmt = format;
  entry.cx = width;
  entry.pszText = const_cast<wchar_t*>(heading);
  entry.iSubItem = column;
  return static_cast<int>(::SendMessageW(m_hWnd, LVM_INSERTCOLUMNW, static_cast<WPARAM>(column),
                                         reinterpret_cast<LPARAM>(&entry)));
}

BOOL CListCtrl::SetColumnWidth(int column, int width) {
  return static_cast<BOOL>(::SendMessageW(m_hWnd, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column),
                                          MAKELPARAM(width, 0)));
}

BOOL CListCtrl::SetItemCount(int count) {
  // LVSICF_NOSCROLL keeps the scroll position when the count changes.
  return static_cast<BOOL>(
      ::SendMessageW(m_hWnd, LVM_SETITEMCOUNT, static_cast<WPARAM>(count), LVSICF_NOSCROLL));
}

int CListCtrl::GetItemCount() const {
  return static_cast<int>(::SendMessageW(m_hWnd, LVM_GETITEMCOUNT, 0, 0));
}

int CListCtrl::GetNextItem(int start, UINT flags) const {
  return static_cast<int>(
      ::SendMessageW(m_hWnd, LVM_GETNEXTITEM, static_cast<WPARAM>(start), MAKELPARAM(flags, 0)));
}

BOOL CListCtrl::SetItemState(int item, UINT state, UINT mask) {
  // LVM_SETITEMSTATE reads only state and stateMask, so the rest stays zero; only the bits in the
  // mask change.
  LVITEMW entry{};
  entry.state = state;
  entry.stateMask = mask;
  return static_cast<BOOL>(::SendMessageW(m_hWnd, LVM_SETITEMSTATE, static_cast<WPARAM>(item),
                                          reinterpret_cast<LPARAM>(&entry)));
}

UINT CListCtrl::GetItemState(int item, UINT mask) const {
  return static_cast<UINT>(::SendMessageW(m_hWnd, LVM_GETITEMSTATE, static_cast<WPARAM>(item),
                                          static_cast<LPARAM>(mask)));
}

BOOL CListCtrl::EnsureVisible(int item) {
  return static_cast<BOOL>(
      ::SendMessageW(m_hWnd, LVM_ENSUREVISIBLE, static_cast<WPARAM>(item), FALSE));
}

// Invalidating the whole list makes it ask again for the text of every visible cell.
void CListCtrl::RedrawAllItems() { ::InvalidateRect(m_hWnd, nullptr, TRUE); }

void CListCtrl::SetSortArrow(int column, bool ascending) {
  const HWND header = reinterpret_cast<HWND>(::SendMessageW(m_hWnd, LVM_GETHEADER, 0, 0));
  const int count = static_cast<int>(::SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    HDITEMW entry{};
    // Only the format is read, so the rest of each header item, such as its text, is kept when it
    // is set back.
    entry.mask = HDI_FORMAT;
    ::SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&entry));
    // Both arrows are cleared on every column first, so at most one column shows an arrow.
    entry.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
    if (i == column) {
      entry.fmt |= ascending ? HDF_SORTUP : HDF_SORTDOWN;
    }
    ::SendMessageW(header, HDM_SETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&entry));
  }
}

void FillDispInfoText(NMLVDISPINFOW* request, const wchar_t* text) {
  // Nothing is copied when the request wants no text or offers no buffer. Otherwise lstrcpynW
  // copies at most cchTextMax - 1 characters and terminates, so a 10-character buffer gets the
  // first 9.
  if ((request->item.mask & LVIF_TEXT) == 0 || request->item.pszText == nullptr ||
      request->item.cchTextMax <= 0) {
    return;
  }
  ::lstrcpynW(request->item.pszText, text, request->item.cchTextMax);
}

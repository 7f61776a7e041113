#include "app/framework/list_ctrl.h"

DWORD CListCtrl::SetExtendedStyle(DWORD extended_style) {
  return static_cast<DWORD>(
      ::SendMessageW(m_hWnd, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(extended_style)));
}

int CListCtrl::InsertColumn(int column, const wchar_t* heading, int format, int width) {
  LVCOLUMNW entry{};
  entry.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
  entry.fmt = format;
  entry.cx = width;
  entry.pszText = const_cast<wchar_t*>(heading);
  entry.iSubItem = column;
  return static_cast<int>(::SendMessageW(m_hWnd, LVM_INSERTCOLUMNW, static_cast<WPARAM>(column),
                                         reinterpret_cast<LPARAM>(&entry)));
}

int CListCtrl::InsertItem(int item, const wchar_t* text, LPARAM data) {
  LVITEMW entry{};
  entry.mask = LVIF_TEXT | LVIF_PARAM;
  entry.iItem = item;
  entry.pszText = const_cast<wchar_t*>(text);
  entry.lParam = data;
  return static_cast<int>(
      ::SendMessageW(m_hWnd, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&entry)));
}

BOOL CListCtrl::SetItemText(int item, int sub_item, const wchar_t* text) {
  LVITEMW entry{};
  entry.iSubItem = sub_item;
  entry.pszText = const_cast<wchar_t*>(text);
  return static_cast<BOOL>(::SendMessageW(m_hWnd, LVM_SETITEMTEXTW, static_cast<WPARAM>(item),
                                          reinterpret_cast<LPARAM>(&entry)));
}

BOOL CListCtrl::DeleteAllItems() {
  return static_cast<BOOL>(::SendMessageW(m_hWnd, LVM_DELETEALLITEMS, 0, 0));
}

int CListCtrl::GetItemCount() const {
  return static_cast<int>(::SendMessageW(m_hWnd, LVM_GETITEMCOUNT, 0, 0));
}

int CListCtrl::GetNextItem(int start, UINT flags) const {
  return static_cast<int>(
      ::SendMessageW(m_hWnd, LVM_GETNEXTITEM, static_cast<WPARAM>(start), MAKELPARAM(flags, 0)));
}

LPARAM CListCtrl::GetItemData(int item) const {
  LVITEMW entry{};
  entry.mask = LVIF_PARAM;
  entry.iItem = item;
  if (!::SendMessageW(m_hWnd, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&entry))) {
    return 0;
  }
  return entry.lParam;
}

BOOL CListCtrl::SetItemState(int item, UINT state, UINT mask) {
  LVITEMW entry{};
  entry.state = state;
  entry.stateMask = mask;
  return static_cast<BOOL>(::SendMessageW(m_hWnd, LVM_SETITEMSTATE, static_cast<WPARAM>(item),
                                          reinterpret_cast<LPARAM>(&entry)));
}

BOOL CListCtrl::EnsureVisible(int item) {
  return static_cast<BOOL>(
      ::SendMessageW(m_hWnd, LVM_ENSUREVISIBLE, static_cast<WPARAM>(item), FALSE));
}

BOOL CListCtrl::SortItems(PFNLVCOMPARE compare, LPARAM context) {
  return static_cast<BOOL>(::SendMessageW(m_hWnd, LVM_SORTITEMS, static_cast<WPARAM>(context),
                                          reinterpret_cast<LPARAM>(compare)));
}

void CListCtrl::SetSortArrow(int column, bool ascending) {
  const HWND header = reinterpret_cast<HWND>(::SendMessageW(m_hWnd, LVM_GETHEADER, 0, 0));
  const int count = static_cast<int>(::SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    HDITEMW entry{};
    entry.mask = HDI_FORMAT;
    ::SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&entry));
    entry.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
    if (i == column) {
      entry.fmt |= ascending ? HDF_SORTUP : HDF_SORTDOWN;
    }
    ::SendMessageW(header, HDM_SETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&entry));
  }
}

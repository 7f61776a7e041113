// The list-view common control in report view, with wide texts: its cells show what certificates
// hold, which need not fit the ANSI code page.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include "app/framework/window.h"

class CListCtrl : public CWnd {
 public:
  DWORD SetExtendedStyle(DWORD extended_style);
  int InsertColumn(int column, const wchar_t* heading, int format, int width);
  // The item's text is its first column; `data` is what SortItems hands the comparison.
  int InsertItem(int item, const wchar_t* text, LPARAM data);
  BOOL SetItemText(int item, int sub_item, const wchar_t* text);
  BOOL DeleteAllItems();
  int GetItemCount() const;
  // The next item after `start` (-1: from the first) with the LVNI_ flags, or -1.
  int GetNextItem(int start, UINT flags) const;
  LPARAM GetItemData(int item) const;
  BOOL SetItemState(int item, UINT state, UINT mask);
  BOOL EnsureVisible(int item);
  // Orders the items by `compare`, which gets two items' data and `context`.
  BOOL SortItems(PFNLVCOMPARE compare, LPARAM context);
  // The header's arrow on `column` (up when ascending), and none on the others.
  void SetSortArrow(int column, bool ascending);
};

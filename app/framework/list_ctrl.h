// The list-view common control in report view, with wide texts: its cells show what certificates
// hold, which need not fit the ANSI code page. The list is virtual (LVS_OWNERDATA): it keeps no
// text and asks its owner for each cell it draws or is asked for (LVN_GETDISPINFOW).
#pragma once

#include <windows.h>

#include <commctrl.h>

#include "app/framework/window.h"

class CListCtrl : public CWnd {
 public:
  DWORD SetExtendedStyle(DWORD extended_style);
  // Notifications in UTF-16 whatever the owner's window: the cells are wide texts.
  void SetUnicodeNotifications();
  int InsertColumn(int column, const wchar_t* heading, int format, int width);
  BOOL SetColumnWidth(int column, int width);
  // How many lines the list has; it asks for their texts as it draws them.
  BOOL SetItemCount(int count);
  int GetItemCount() const;
  // The next item after `start` (-1: from the first) with the LVNI_ flags, or -1.
  int GetNextItem(int start, UINT flags) const;
  // `item` -1 sets the state of every item.
  BOOL SetItemState(int item, UINT state, UINT mask);
  // The item's LVIS_ states among `mask`.
  UINT GetItemState(int item, UINT mask) const;
  BOOL EnsureVisible(int item);
  // Draws every line again, after their texts or order changed.
  void RedrawAllItems();
  // The header's arrow on `column` (up when ascending), and none on the others.
  void SetSortArrow(int column, bool ascending);
};

// Copies a cell's text into the buffer of an LVN_GETDISPINFOW request, cut to its size.
void FillDispInfoText(NMLVDISPINFOW* request, const wchar_t* text);

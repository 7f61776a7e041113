// A window handle with the operations the shell uses, and the control and drawing helpers.
// The objects never own their windows: the dialog manager creates and destroys them.
#pragma once

#include <windows.h>

#include "app/framework/cstring.h"
#include "app/framework/message_map.h"

class CWnd : public CCmdTarget {
 public:
  CWnd() = default;
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  HWND GetSafeHwnd() const { return m_hWnd; }

  BOOL EnableWindow(BOOL enable = TRUE);
  void SetWindowText(const char* text);
  void GetWindowText(CString& out_text) const;
  void UpdateWindow();
  int MessageBox(const char* text, const char* caption, UINT type = MB_OK);
  HICON SetIcon(HICON icon, BOOL big_icon);
  BOOL IsIconic() const;
  void GetClientRect(RECT* out_rect) const;
  LRESULT SendMessage(UINT message, WPARAM wparam = 0, LPARAM lparam = 0);
  HWND GetDlgItem(int id) const;

  HWND m_hWnd = nullptr;

 protected:
  // The default handling of the message being dispatched: the dialog manager's.
  void Default() { m_bDefault = true; }

  void OnSysCommand(UINT command_id, LPARAM lparam);
  void OnPaint();

  // Set by Default() while a handler runs; tells the dispatcher to pass the message on.
  bool m_bDefault = false;
};

class CEdit : public CWnd {};
class CStatic : public CWnd {};
class CButton : public CWnd {};

// The paint cycle of one WM_PAINT, from construction to destruction.
class CPaintDC {
 public:
  explicit CPaintDC(CWnd* window);
  ~CPaintDC();
  CPaintDC(const CPaintDC&) = delete;
  CPaintDC& operator=(const CPaintDC&) = delete;

  HDC GetSafeHdc() const { return m_hDC; }
  BOOL DrawIcon(int x, int y, HICON icon);

  HDC m_hDC;

 private:
  HWND m_hWnd;
  PAINTSTRUCT m_ps;
};

// Removes the keyboard and mouse messages waiting in the calling thread's queue, client and
// non-client alike: what the user typed or clicked while the thread handled no messages.
void DiscardQueuedUserInput();

// The hourglass from construction until Restore() or destruction.
class CWaitCursor {
 public:
  CWaitCursor();
  ~CWaitCursor();
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;

  void Restore();

 private:
  HCURSOR m_previous;
  bool m_active = true;
};

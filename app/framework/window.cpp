/*
 * Forwards each CWnd operation to the matching ANSI Windows call on m_hWnd, while CPaintDC and
 * CWaitCursor each begin a step in the constructor and end it in the destructor. OnSysCommand and
 * OnPaint only mark the message for the dialog manager's default handling.
 */
#include "app/framework/window.h"

#include <vector>

BOOL CWnd::EnableWindow(BOOL enable) { return ::EnableWindow(m_hWnd, enable); }

void CWnd::SetWindowText(const char* text) { ::SetWindowTextA(m_hWnd, text); }

void CWnd::GetWindowText(CString& out_text) const {
  const int text_len = ::GetWindowTextLengthA(m_hWnd);
  // The length leaves out the terminating zero, hence one more byte: a window text of 5 characters
  // needs 6.
  std::vector<char> buffer(static_cast<std::size_t>(text_len) + 1);
  ::GetWindowTextA(m_hWnd, buffer.data(), text_len + 1);
  out_text = buffer.data();
}

void CWnd::UpdateWindow() { ::UpdateWindow(m_hWnd); }

int CWnd::MessageBox(const char* text, const char* caption, UINT type) {
  return ::MessageBoxA(m_hWnd, text, caption, type);
}

HICON CWnd::SetIcon(HICON icon, BOOL big_icon) {
  const WPARAM which = big_icon ? ICON_BIG : ICON_SMALL;
  return reinterpret_cast<HICON>(SendMessage(WM_SETICON, which, reinterpret_cast<LPARAM>(icon)));
}

BOOL CWnd::IsIconic() const { return ::IsIconic(m_hWnd); }

void CWnd::GetClientRect(RECT* out_rect) const { ::GetClientRect(m_hWnd, out_rect); }

LRESULT CWnd::SendMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  return ::SendMessageA(m_hWnd, message, wparam, lparam);
}

HWND CWnd::GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }

void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }

void CWnd::OnPaint() { Default(); }

CPaintDC::CPaintDC(CWnd* window) : m_hWnd(window->m_hWnd), m_ps() {
  m_hDC = ::BeginPaint(m_hWnd, &m_ps);
}

CPaintDC::~CPaintDC() { ::EndPaint(m_hWnd, &m_ps); }

BOOL CPaintDC::DrawIcon(int x, int y, HICON icon) { return ::DrawIcon(m_hDC, x, y, icon); }

void DiscardQueuedUserInput() {
  static const struct {
    UINT first;
    UINT last;
  } ranges[] = {
      {WM_KEYFIRST, WM_KEYLAST},
      {WM_MOUSEFIRST, WM_MOUSELAST},
      {WM_NCMOUSEMOVE, WM_NCXBUTTONDBLCLK},
  };
  for (const auto& range : ranges) {
    MSG message;
    // Each call removes one message in the range, dropping it without dispatch, until none is
    // left.
    while (::PeekMessageA(&message, nullptr, range.first, range.last, PM_REMOVE)) {
    }
  }
}

CWaitCursor::CWaitCursor() : m_previous(::SetCursor(::LoadCursor(nullptr, IDC_WAIT))) {}

CWaitCursor::~CWaitCursor() { Restore(); }

void CWaitCursor::Restore() {
  // m_active lets the cursor be restored only once, so the destructor after an explicit Restore
  // sets nothing again.
  if (m_active) {
    ::SetCursor(m_previous);
    m_active = false;
  }
}

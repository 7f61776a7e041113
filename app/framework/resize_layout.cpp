/*
 * Records each direct child's rectangle and an anchor set when the dialog opens. Apply then moves
 * and sizes all of them at once by the difference between the new client size and the opening one.
 * Capture must run first; until it has set the dialog, Apply and LimitTracking do nothing. Anchors
 * follow each control's position against the growing control and the client's right edge.
 */
#include "app/framework/resize_layout.h"

namespace {

// A control whose right edge lies this close to the client's right edge reaches the margin.
constexpr int RIGHT_MARGIN_SLACK = 16;

struct capture_context {
  HWND dialog;
  std::vector<HWND>* children;
};

BOOL CALLBACK collect_child(HWND child, LPARAM context) {
  auto* capture = reinterpret_cast<capture_context*>(context);
  // Direct children only: a combo box's own edit and list move with it.
  if (::GetParent(child) == capture->dialog) {
    capture->children->push_back(child);
  }
  return TRUE;
}

RECT client_rect_of(HWND dialog, HWND child) {
  RECT rect;
  ::GetWindowRect(child, &rect);
  ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

}  // namespace

void CResizeLayout::Capture(HWND dialog, HWND growing) {
  m_hDialog = dialog;
  RECT client;
  ::GetClientRect(dialog, &client);
  m_openedClient = {client.right, client.bottom};
  RECT window;
  ::GetWindowRect(dialog, &window);
  m_openedWindow = {window.right - window.left, window.bottom - window.top};
  const RECT grower = client_rect_of(dialog, growing);

  std::vector<HWND> children;
  capture_context context{dialog, &children};
  ::EnumChildWindows(dialog, &collect_child, reinterpret_cast<LPARAM>(&context));
  m_controls.clear();
  for (HWND child : children) {
    const RECT rect = client_rect_of(dialog, child);
    // With a client 400 wide, a control ending at 384 or beyond reaches the margin, and one
    // starting at 200 or beyond sits in the right half.
    const bool reaches_right = rect.right >= client.right - RIGHT_MARGIN_SLACK;
    const bool in_right_half = rect.left >= client.right / 2;
    unsigned anchors = 0;
    if (child == growing) {
      anchors = STRETCH_WIDTH | STRETCH_HEIGHT;
    } else if (rect.top < grower.top) {
      anchors = reaches_right ? STRETCH_WIDTH : 0;
    } else {
      // Everything else, including a control beside the growing one, is treated as lying below it.
      anchors = MOVE_DOWN;
      if (in_right_half) {
        anchors |= MOVE_RIGHT;
      } else if (reaches_right) {
        anchors |= STRETCH_WIDTH;
      }
    }
    m_controls.push_back({child, rect, anchors});
  }
}

void CResizeLayout::Apply(int client_width, int client_height) const {
  if (m_hDialog == nullptr || m_controls.empty()) {
    return;
  }
  // Offsets from the opening size: widening from 400 to 500 makes dx 100, which moves MOVE_RIGHT
  // controls and widens STRETCH_WIDTH ones by 100.
  const int dx = client_width - m_openedClient.cx;
  const int dy = client_height - m_openedClient.cy;
  HDWP positions = ::BeginDeferWindowPos(static_cast<int>(m_controls.size()));
  for (const placed_control& control : m_controls) {
    RECT rect = control.rect;
    if (control.anchors & MOVE_RIGHT) {
      ::OffsetRect(&rect, dx, 0);
    }
    if (control.anchors & MOVE_DOWN) {
      ::OffsetRect(&rect, 0, dy);
    }
    if (control.anchors & STRETCH_WIDTH) {
      rect.right += dx;
    }
    if (control.anchors & STRETCH_HEIGHT) {
      rect.bottom += dy;
    }
    // A failed DeferWindowPos leaves positions null, and then no further control is moved.
    if (positions != nullptr) {
      positions = ::DeferWindowPos(positions, control.window, nullptr, rect.left, rect.top,
                                   rect.right - rect.left, rect.bottom - rect.top,
                                   SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  if (positions != nullptr) {
    ::EndDeferWindowPos(positions);
  }
  // Controls that only moved leave their old places unpainted otherwise.
  ::InvalidateRect(m_hDialog, nullptr, TRUE);
}

void CResizeLayout::LimitTracking(MINMAXINFO* limits) const {
  if (m_hDialog == nullptr) {
    return;
  }
  // The window size rather than the client size, because tracking limits include the frame.
  limits->ptMinTrackSize.x = m_openedWindow.cx;
  limits->ptMinTrackSize.y = m_openedWindow.cy;
}

// Keeps a dialog's controls in place as the dialog is resized: one control (a list) grows with
// the dialog; what lies above it stays, stretching along when it reaches the right margin; what
// lies below it moves down, and right too when it sits in the right half, or stretches when it
// reaches from the left half to the right margin. The size the dialog opened with is its least.
#pragma once

#include <windows.h>

#include <vector>

class CResizeLayout {
 public:
  // Takes the controls' places in `dialog` as laid out by its template.
  void Capture(HWND dialog, HWND growing);
  // Moves the controls for the new client size.
  void Apply(int client_width, int client_height) const;
  // The opening size as the least the window may be given.
  void LimitTracking(MINMAXINFO* limits) const;

 private:
  static constexpr unsigned MOVE_RIGHT = 1;
  static constexpr unsigned MOVE_DOWN = 2;
  static constexpr unsigned STRETCH_WIDTH = 4;
  static constexpr unsigned STRETCH_HEIGHT = 8;

  struct placed_control {
    HWND window;
    RECT rect;  // in the dialog's client coordinates, as opened
    unsigned anchors;
  };

  HWND m_hDialog = nullptr;
  SIZE m_openedClient{};
  SIZE m_openedWindow{};
  std::vector<placed_control> m_controls;
};

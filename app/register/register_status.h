// The lines under the register dialog's list: how many certificates are in each state with what
// the folder holds amiss, the state of the CRL, and whether the CA's key or passphrase lies open;
// and the box that warns, once a session, of the CA certificate's end. A static control asks its
// parent for its colours (WM_CTLCOLORSTATIC) each time it paints, so the panel keeps how loudly
// each line speaks, and the brushes to say it, for as long as the dialog lives.
#pragma once

#include <windows.h>

#include "app/framework/dialog.h"
#include "app/framework/window.h"
#include "register/register.h"

class register_status_panel {
 public:
  register_status_panel();
  ~register_status_panel();
  register_status_panel(const register_status_panel&) = delete;
  register_status_panel& operator=(const register_status_panel&) = delete;

  // Binds the panel's lines to the dialog's controls.
  void bind(CDataExchange* dx);

  // The count of each state, the unreadable files, the copies and the names shared by customers.
  void show_summary(const register_overview& overview);
  // The CRL's state, its problem or its start ahead of the clock first, and the stray files its
  // history passed over.
  void show_crl_state(const crl_status& crl);
  // The CRL line when the register could not be read at all.
  void show_register_not_read();
  // Warns while the CA's key or passphrase lies open.
  void show_secret_state(const wchar_t* ca_folder);
  // A box owned by `owner` once a session while the CA certificate ends within the warning period
  // or has ended.
  void warn_of_ca_end(CWnd& owner, const ca_status& ca);

  // The colours of the static control `control` for WM_CTLCOLORSTATIC: a brush when it is one of
  // the panel's lines that speaks up, else null for the dialog's own.
  HBRUSH colour_label(HDC dc, HWND control) const;

 private:
  // How loudly the CRL line speaks.
  enum class crl_alert { none, warning, alarm };

  CStatic summary_;
  CStatic crl_;
  CStatic secret_;
  crl_alert crl_alert_ = crl_alert::none;
  bool secret_exposed_ = false;
  bool ca_end_warned_ = false;
  HBRUSH warning_brush_;
  HBRUSH alarm_brush_;
};

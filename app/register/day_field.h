// A field of the register dialog that takes a number of days: how long a new CRL stays valid, how
// far ahead the expiry notices look. The edit control's ES_NUMBER keeps out only typed letters; a
// pasted text still arrives, so the number is read and checked against its range on every use.
#pragma once

#include <windows.h>

#include "app/framework/window.h"
#include "register/register.h"

class day_field {
 public:
  // `refusal_id`: the text that names the field, with the range's low and high as its two %d.
  day_field(register_day_range range, UINT refusal_id);

  // The edit control, for the dialog to bind.
  CEdit& control() { return edit_; }

  // Once the control exists: no more digits than the longest count takes, and `days` in it.
  void prepare(int days);
  // The number of days in the field, or false after telling the operator in a box owned by
  // `owner` which field holds what it must not, with the field's text selected.
  bool read(CWnd& owner, int* out_days);

 private:
  CEdit edit_;
  register_day_range range_;
  UINT refusal_id_;
};

/*
 * Writes a day count into the edit control and reads it back, accepting only up to four digits
 * within the field's range; a refusal shows the range and selects the field's text.
 */
#include "app/register/day_field.h"

#include <string>

#include "app/message_box.h"

namespace {

// The longest day count either field takes, in digits.
constexpr int MAX_DAYS_CHARS = 4;
// Every count in either range fits the four-digit limit.
static_assert(REGISTER_EXPIRING_DAYS_RANGE.high <= 9999 && REGISTER_CRL_DAYS_RANGE.high <= 9999);

}  // namespace

day_field::day_field(register_day_range range, UINT refusal_id)
    : range_(range), refusal_id_(refusal_id) {}

void day_field::prepare(int days) {
  edit_.SendMessage(EM_LIMITTEXT, MAX_DAYS_CHARS);
  edit_.SetWindowText(std::to_string(days).c_str());
}

bool day_field::read(CWnd& owner, int* out_days) {
  CString text;
  edit_.GetWindowText(text);
  int days = 0;
  // At most four digits keep days below 10000, so it cannot overflow; "0365" reads as 365.
  bool valid = !text.IsEmpty() && text.GetLength() <= MAX_DAYS_CHARS;
  for (const char* digit = text.GetString(); valid && *digit != '\0'; ++digit) {
    valid = *digit >= '0' && *digit <= '9';
    days = days * 10 + (*digit - '0');
  }
  if (valid && range_.holds(days)) {
    *out_days = days;
    return true;
  }
  CString message;
  message.Format(refusal_id_, range_.low, range_.high);
  show_message_box(owner, message, MB_OK | MB_ICONEXCLAMATION);
  ::SetFocus(edit_.GetSafeHwnd());
  edit_.SendMessage(EM_SETSEL, 0, -1);
  return false;
}

/*
 * Empties the input queue first, then shows the captioned box.
 */
#include "app/message_box.h"

#include "app/message_box_caption.h"

int show_message_box(CWnd& owner, const char* text, UINT type) {
  DiscardQueuedUserInput();
  return owner.MessageBox(text, MESSAGE_BOX_CAPTION, type);
}

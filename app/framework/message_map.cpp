/*
 * Gives the CCmdTarget root an empty map and looks entries up along the chain of maps, from the
 * object's own class to the root. The first match wins, so a derived class's entry hides its
 * base's.
 */
#include "app/framework/message_map.h"

const MessageMap* CCmdTarget::GetThisMessageMap() {
  static const MessageMapEntry entries[] = {
      MessageMapEntry{0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}};
  static const MessageMap map = {nullptr, entries};
  return &map;
}

const MessageMap* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

const MessageMapEntry* CCmdTarget::FindEntry(UINT message, UINT code, UINT id) const {
  for (const MessageMap* map = GetMessageMap(); map != nullptr;
       map = map->base_map != nullptr ? map->base_map() : nullptr) {
    for (const MessageMapEntry* entry = map->entries; entry->message != 0; ++entry) {
      // Only commands and notifications also compare code and id; ON_COMMAND entries have code 0,
      // so they match commands with notification code 0, such as menu items and button clicks.
      const bool from_control = message == WM_COMMAND || message == WM_NOTIFY;
      if (entry->message == message &&
          (!from_control || (entry->code == code && entry->id == id))) {
        return entry;
      }
    }
  }
  return nullptr;
}

bool CCmdTarget::OnCmdMsg(UINT code, UINT id) {
  const MessageMapEntry* entry = FindEntry(WM_COMMAND, code, id);
  // An entry without on_void, such as a notification's, cannot run here.
  if (entry == nullptr || entry->on_void == nullptr) {
    return false;
  }
  (this->*entry->on_void)();
  return true;
}

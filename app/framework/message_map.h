// Message maps: each class that handles messages lists them in a static table, and a lookup
// walks from the most derived class's table to its bases'. Handlers are member functions with
// one of a few fixed signatures, stored as pointers to members of the common base CCmdTarget.
#pragma once

#include <windows.h>

#include <cstddef>

class CCmdTarget;

using VoidHandler = void (CCmdTarget::*)();
using SysCommandHandler = void (CCmdTarget::*)(UINT, LPARAM);
using QueryIconHandler = HCURSOR (CCmdTarget::*)();
// A control's WM_NOTIFY: the header, and the result the dialog hands back to the control.
using NotifyHandler = void (CCmdTarget::*)(NMHDR*, LRESULT*);
// WM_CTLCOLORSTATIC: the static's device context and window; null leaves the default colours.
using CtlColorHandler = HBRUSH (CCmdTarget::*)(HDC, HWND);
// WM_SIZE: the kind of change (SIZE_...) and the new client width and height.
using SizeHandler = void (CCmdTarget::*)(UINT, int, int);
// WM_GETMINMAXINFO: the limits the window may be sized within.
using MinMaxHandler = void (CCmdTarget::*)(MINMAXINFO*);

struct MessageMapEntry {
  UINT message;  // WM_..., or WM_COMMAND / WM_NOTIFY for commands and control notifications
  UINT code;     // notification code of a WM_COMMAND or WM_NOTIFY entry
  UINT id;       // command or control id of a WM_COMMAND or WM_NOTIFY entry
  VoidHandler on_void;
  SysCommandHandler on_sys_command;
  QueryIconHandler on_query_icon;
  NotifyHandler on_notify;
  CtlColorHandler on_ctl_color;
  SizeHandler on_size;
  MinMaxHandler on_get_min_max_info;
};

struct MessageMap {
  const MessageMap* (*base_map)();  // null for the root
  const MessageMapEntry* entries;   // ends with an entry whose message is 0
};

class CCmdTarget {
 public:
  virtual ~CCmdTarget() = default;
  virtual const MessageMap* GetMessageMap() const;

  // The entry of this object's maps for the message, or null. `code` and `id` count for
  // WM_COMMAND and WM_NOTIFY only.
  const MessageMapEntry* FindEntry(UINT message, UINT code, UINT id) const;

  // Runs the handler of a WM_COMMAND entry. False when no map has one.
  bool OnCmdMsg(UINT code, UINT id);

 protected:
  static const MessageMap* GetThisMessageMap();
};

#define DECLARE_MESSAGE_MAP()                   \
 protected:                                     \
  static const MessageMap* GetThisMessageMap(); \
  const MessageMap* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(the_class, base_class)                                     \
  const MessageMap* the_class::GetMessageMap() const { return GetThisMessageMap(); } \
  const MessageMap* the_class::GetThisMessageMap() {                                 \
    using ThisClass [[maybe_unused]] = the_class;                                    \
    using TheBaseClass = base_class;                                                 \
    static const MessageMapEntry entries[] = {
#define END_MESSAGE_MAP()                                                                    \
  MessageMapEntry { 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr } \
  }                                                                                          \
  ;                                                                                          \
  static const MessageMap map = {&TheBaseClass::GetThisMessageMap, entries};                 \
  return &map;                                                                               \
  }

#define ON_COMMAND(command_id, handler)                                               \
  MessageMapEntry{WM_COMMAND, 0,       command_id, static_cast<VoidHandler>(handler), \
                  nullptr,    nullptr, nullptr,    nullptr,                           \
                  nullptr,    nullptr},
#define ON_BN_CLICKED(control_id, handler)                                               \
  MessageMapEntry{WM_COMMAND, BN_CLICKED, control_id, static_cast<VoidHandler>(handler), \
                  nullptr,    nullptr,    nullptr,    nullptr,                           \
                  nullptr,    nullptr},
#define ON_NOTIFY(notify_code, control_id, handler)                                             \
  MessageMapEntry{WM_NOTIFY, static_cast<UINT>(notify_code),      control_id, nullptr, nullptr, \
                  nullptr,   static_cast<NotifyHandler>(handler), nullptr,    nullptr, nullptr},
#define ON_WM_PAINT()                                                                        \
  MessageMapEntry{WM_PAINT, 0,       0,       static_cast<VoidHandler>(&ThisClass::OnPaint), \
                  nullptr,  nullptr, nullptr, nullptr,                                       \
                  nullptr,  nullptr},
#define ON_WM_SYSCOMMAND()                                                  \
  MessageMapEntry{WM_SYSCOMMAND,                                            \
                  0,                                                        \
                  0,                                                        \
                  nullptr,                                                  \
                  static_cast<SysCommandHandler>(&ThisClass::OnSysCommand), \
                  nullptr,                                                  \
                  nullptr,                                                  \
                  nullptr,                                                  \
                  nullptr,                                                  \
                  nullptr},
#define ON_WM_QUERYDRAGICON()                                                                \
  MessageMapEntry{                                                                           \
      WM_QUERYDRAGICON, 0,       0,                                                          \
      nullptr,          nullptr, static_cast<QueryIconHandler>(&ThisClass::OnQueryDragIcon), \
      nullptr,          nullptr, nullptr,                                                    \
      nullptr},
#define ON_WM_CTLCOLORSTATIC()                                                \
  MessageMapEntry{WM_CTLCOLORSTATIC,                                          \
                  0,                                                          \
                  0,                                                          \
                  nullptr,                                                    \
                  nullptr,                                                    \
                  nullptr,                                                    \
                  nullptr,                                                    \
                  static_cast<CtlColorHandler>(&ThisClass::OnCtlColorStatic), \
                  nullptr,                                                    \
                  nullptr},
#define ON_WM_SIZE()                                                              \
  MessageMapEntry{WM_SIZE, 0,       0,                                            \
                  nullptr, nullptr, nullptr,                                      \
                  nullptr, nullptr, static_cast<SizeHandler>(&ThisClass::OnSize), \
                  nullptr},
#define ON_WM_GETMINMAXINFO()       \
  MessageMapEntry{WM_GETMINMAXINFO, \
                  0,                \
                  0,                \
                  nullptr,          \
                  nullptr,          \
                  nullptr,          \
                  nullptr,          \
                  nullptr,          \
                  nullptr,          \
                  static_cast<MinMaxHandler>(&ThisClass::OnGetMinMaxInfo)},

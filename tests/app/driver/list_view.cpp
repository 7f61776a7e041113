/*
 * Reads and measures a list view owned by the program's process. Messages that carry only numbers
 * go straight through SendMessageW; those that point at a structure use send, which copies the
 * structure into a block allocated in that process, sends its address and copies it back. Text is
 * written at TEXT_OFFSET in the same block and read with its own ReadProcessMemory. The destructor
 * frees the block, and copying is deleted so it is freed once.
 */
#include "tests/app/driver/list_view.h"

#include <commctrl.h>

#include "tests/app/driver/checks.h"
#include "tests/app/driver/texts.h"

namespace {

// Room for one message's structure and the text it points to.
constexpr std::size_t LENT_SIZE = 2 * TEXT_BUFFER_SIZE * sizeof(wchar_t);
// The structure is written at offset 0 and the text buffer from here on, so both fit in one block.
constexpr std::size_t TEXT_OFFSET = 1024;

}  // namespace

remote_list::remote_list(const quillon& app, HWND list)
    : list_(list),
      header_(reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0))),
      process_(app.process.hProcess),
      lent_(static_cast<BYTE*>(
          VirtualAllocEx(process_, nullptr, LENT_SIZE, MEM_COMMIT, PAGE_READWRITE))) {
  if (lent_ == nullptr) {
    fail("cannot lend memory to the program (error %lu)", GetLastError());
  }
}

remote_list::~remote_list() {
  if (lent_ != nullptr) {
    VirtualFreeEx(process_, lent_, 0, MEM_RELEASE);
  }
}

LRESULT remote_list::send(HWND window, UINT message, WPARAM wparam, void* data,
                          std::size_t size) const {
  if (lent_ == nullptr) {
    return 0;
  }
  // Every call reuses the same block, so no two sends may overlap.
  WriteProcessMemory(process_, lent_, data, size, nullptr);
  const LRESULT result = SendMessageW(window, message, wparam, reinterpret_cast<LPARAM>(lent_));
  ReadProcessMemory(process_, lent_, data, size, nullptr);
  return result;
}

int remote_list::count() const {
  return static_cast<int>(SendMessageW(list_, LVM_GETITEMCOUNT, 0, 0));
}

int remote_list::column_count() const {
  return static_cast<int>(SendMessageW(header_, HDM_GETITEMCOUNT, 0, 0));
}

std::wstring remote_list::cell(int item, int column) const {
  LVITEMW entry{};
  entry.iSubItem = column;
  // The pointer is an address in the program's process; the list writes the text there.
  entry.pszText = reinterpret_cast<wchar_t*>(lent_ + TEXT_OFFSET);
  entry.cchTextMax = TEXT_BUFFER_SIZE;
  const auto text_len = static_cast<std::size_t>(
      send(list_, LVM_GETITEMTEXTW, static_cast<WPARAM>(item), &entry, sizeof entry));
  // LVM_GETITEMTEXTW returns the number of characters copied, so exactly that many are read back.
  std::wstring text(text_len, L'\0');
  ReadProcessMemory(process_, lent_ + TEXT_OFFSET, &text[0], text_len * sizeof(wchar_t), nullptr);
  return text;
}

std::wstring remote_list::heading(int column) const {
  HDITEMW entry{};
  entry.mask = HDI_TEXT;
  entry.pszText = reinterpret_cast<wchar_t*>(lent_ + TEXT_OFFSET);
  entry.cchTextMax = TEXT_BUFFER_SIZE;
  send(header_, HDM_GETITEMW, static_cast<WPARAM>(column), &entry, sizeof entry);
  wchar_t text[TEXT_BUFFER_SIZE] = {};
  // HDM_GETITEMW returns no length, so the whole buffer but its last character is read; that
  // zeroed last character terminates the text.
  ReadProcessMemory(process_, lent_ + TEXT_OFFSET, text, sizeof text - sizeof(wchar_t), nullptr);
  return text;
}

int remote_list::sort_arrow(int column) const {
  HDITEMW entry{};
  entry.mask = HDI_FORMAT;
  send(header_, HDM_GETITEMW, static_cast<WPARAM>(column), &entry, sizeof entry);
  return entry.fmt & (HDF_SORTUP | HDF_SORTDOWN);
}

int remote_list::selected() const {
  return static_cast<int>(
      SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

RECT remote_list::cell_on_screen(int item, int column) const {
  RECT cell{};
  // LVM_GETSUBITEMRECT takes the subitem in top and the LVIR_ flag in left, and returns the
  // rectangle in the same structure.
  cell.top = column;
  cell.left = LVIR_LABEL;
  send(list_, LVM_GETSUBITEMRECT, static_cast<WPARAM>(item), &cell, sizeof cell);
  // Maps both corners from the list's client coordinates to the screen.
  MapWindowPoints(list_, nullptr, reinterpret_cast<POINT*>(&cell), 2);
  return cell;
}

RECT remote_list::heading_on_screen(int column) const {
  RECT heading_rect{};
  send(header_, HDM_GETITEMRECT, static_cast<WPARAM>(column), &heading_rect, sizeof heading_rect);
  MapWindowPoints(header_, nullptr, reinterpret_cast<POINT*>(&heading_rect), 2);
  return heading_rect;
}

int remote_list::find(int column, const std::wstring& text) const {
  // Each test reads one cell across processes, and count() is asked again on every pass.
  for (int item = 0; item < count(); ++item) {
    if (cell(item, column) == text) {
      return item;
    }
  }
  return -1;
}

int remote_list::column_width(int column) const {
  return static_cast<int>(SendMessageW(list_, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0));
}

int remote_list::string_width(const std::wstring& text) const {
  // Truncated so the copied text plus its terminator fits the lent block.
  std::wstring terminated = text.substr(0, static_cast<std::size_t>(TEXT_BUFFER_SIZE - 1));
  terminated.push_back(L'\0');
  return static_cast<int>(
      send(list_, LVM_GETSTRINGWIDTHW, 0, &terminated[0], terminated.size() * sizeof(wchar_t)));
}

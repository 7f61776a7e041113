// QuillonRegister.exe on a large output folder under Wine: how long the operator waits for the list
// to open, to sort, to be read again, for a revocation and for retiring a renewed customer's
// predecessor, and the longest time the window does not answer meanwhile. Run by
// scripts/bench-register-dialog.sh, which prepares the folder and times `quillon-register.exe list
// --csv` on it beside this.
//   register_dialog_bench.exe QUILLON_REGISTER_EXE CERTIFICATES ROUNDS
// A Windows console program; it drives the dialog through the GUI driver's helpers.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <commctrl.h>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/register/resource.h"
#include "platform/cp1250.h"
#include "tests/app/driver/checks.h"
#include "tests/app/driver/list_view.h"
#include "tests/app/driver/process.h"
#include "tests/app/driver/texts.h"

namespace {

constexpr char REGISTER_CAPTION_UTF8[] = "Norvik Textlane - Vydané certifikáty";
// The columns the benchmark sorts by (register_column): company, a text, and the end of validity;
// and those it reads a revoked line by.
constexpr int COLUMN_COMPANY = 0;
constexpr int COLUMN_STATE = 2;
constexpr int COLUMN_VALID_TO = 3;
constexpr int COLUMN_FILE = 8;
// The second reason of the list, as the operator might choose it.
constexpr WPARAM REASON_KEY_COMPROMISE = 1;
// How often the watcher asks the window whether it answers.
constexpr DWORD PING_INTERVAL_MS = 20;
constexpr UINT ANSWER_TIMEOUT_MS = 600000;
// The longest the benchmark waits for a sort or a revocation to show, so that it never hangs.
constexpr DWORD STEP_TIMEOUT_MS = 120000;
constexpr DWORD DOUBLE_CLICK_MARGIN_MS = 100;

double now_ms() {
  LARGE_INTEGER frequency;
  LARGE_INTEGER counter;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  return 1000.0 * static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Waits until the dialog's thread has handled everything sent before: it answers a sent message
// only between two of its own handlers.
void wait_until_answering(HWND dialog) {
  DWORD_PTR result = 0;
  SendMessageTimeoutW(dialog, WM_NULL, 0, 0, SMTO_NORMAL, ANSWER_TIMEOUT_MS, &result);
}

// Asks the window every PING_INTERVAL_MS whether it answers and keeps the longest wait.
class answer_watcher {
 public:
  explicit answer_watcher(HWND dialog) : dialog_(dialog), thread_([this] { watch(); }) {}
  ~answer_watcher() {
    stop_ = true;
    thread_.join();
  }
  answer_watcher(const answer_watcher&) = delete;
  answer_watcher& operator=(const answer_watcher&) = delete;

  // The longest wait since the last call, in ms.
  double take_longest() { return longest_.exchange(0.0); }

 private:
  void watch() {
    while (!stop_) {
      const double start = now_ms();
      wait_until_answering(dialog_);
      const double waited = now_ms() - start;
      double longest = longest_.load();
      while (waited > longest && !longest_.compare_exchange_weak(longest, waited)) {
      }
      Sleep(PING_INTERVAL_MS);
    }
  }

  HWND dialog_;
  std::atomic<bool> stop_{false};
  std::atomic<double> longest_{0.0};
  std::thread thread_;
};

struct measurement {
  const char* name;
  std::vector<double> times;
  std::vector<double> unanswered;
};

double median(std::vector<double> values) {
  if (values.empty()) {
    return 0.0;
  }
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

void report(const measurement& row) {
  std::printf("%-44s median %9.1f ms  max %9.1f ms  longest unanswered %9.1f ms  (%zu runs)\n",
              row.name, median(row.times),
              row.times.empty() ? 0.0 : *std::max_element(row.times.begin(), row.times.end()),
              row.unanswered.empty()
                  ? 0.0
                  : *std::max_element(row.unanswered.begin(), row.unanswered.end()),
              row.times.size());
}

// Waits until the list shows the whole folder.
void wait_for_list(const quillon& app, int certificates) {
  const HWND list = app.item(IDC_LIST_CERTIFICATES);
  for (DWORD waited = 0; waited < ANSWER_TIMEOUT_MS; waited += POLL_MS) {
    if (!window_text(app.item(IDC_LABEL_SUMMARY)).empty() &&
        SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) == certificates) {
      break;
    }
    Sleep(POLL_MS);
  }
  wait_until_answering(app.dialog);
}

// Clicks the column's heading as the operator does and returns the wait until the list shows the
// arrow `arrow` and has handled the click, or nothing when it did not within STEP_TIMEOUT_MS.
std::optional<double> sort_by(const quillon& app, int column, int arrow) {
  const remote_list list(app, app.item(IDC_LIST_CERTIFICATES));
  // A second click on the same heading within the double-click time would be a double click,
  // which the heading does not take as a click: the operator's clicks are further apart.
  Sleep(GetDoubleClickTime() + DOUBLE_CLICK_MARGIN_MS);
  const RECT heading = list.heading_on_screen(column);
  const double start = now_ms();
  click_at({(heading.left + heading.right) / 2, (heading.top + heading.bottom) / 2});
  for (DWORD waited = 0; list.sort_arrow(column) != arrow; waited += 5) {
    if (waited >= STEP_TIMEOUT_MS) {
      fail("column %d shows no sort arrow %d after %lu ms", column, arrow, STEP_TIMEOUT_MS);
      return std::nullopt;
    }
    Sleep(5);
  }
  wait_until_answering(app.dialog);
  return now_ms() - start;
}

double refresh(const quillon& app) {
  const double start = now_ms();
  DWORD_PTR result = 0;
  SendMessageTimeoutW(app.dialog, WM_COMMAND, MAKEWPARAM(IDC_BUTTON_REFRESH, BN_CLICKED),
                      reinterpret_cast<LPARAM>(app.item(IDC_BUTTON_REFRESH)), SMTO_NORMAL,
                      ANSWER_TIMEOUT_MS, &result);
  return now_ms() - start;
}

// Waits until the list's selected line is `file` and shows it revoked; false after STEP_TIMEOUT_MS.
bool wait_until_shown_revoked(const remote_list& list, const std::wstring& file) {
  const std::string revoked = register_text(IDS_STATE_REVOKED);
  for (DWORD waited = 0; waited < STEP_TIMEOUT_MS; waited += POLL_MS) {
    const int line = list.selected();
    if (line >= 0 && list.cell(line, COLUMN_FILE) == file &&
        narrow(list.cell(line, COLUMN_STATE)) == revoked) {
      return true;
    }
    Sleep(POLL_MS);
  }
  fail("the list does not show %s revoked after %lu ms", narrow(file).c_str(), STEP_TIMEOUT_MS);
  return false;
}

// The first line from the top that is in `state_id` (earlier rounds revoked some).
int first_line_in_state(const quillon& app, int state_id) {
  const remote_list list(app, app.item(IDC_LIST_CERTIFICATES));
  const std::string state = register_text(state_id);
  int line = 0;
  while (line < list.count() && narrow(list.cell(line, COLUMN_STATE)) != state) {
    ++line;
  }
  return line;
}

// What the operator does for a revocation in the dialog, and what it answers.
struct revocation_walk {
  int button_id;
  std::optional<WPARAM> reason;  // the reason chosen first, if the button takes one
  int success_id;                // the success message, up to its first placeholder
};

// Revokes through line `line` as the operator does: clicks it, chooses the reason, the button,
// answers yes. Returns the operator's wait: from "yes" to the success message, and from closing it
// until the list shows the line revoked; nothing when a step did not happen in time.
std::optional<double> revoke_through_line(const quillon& app, int line,
                                          const revocation_walk& walk) {
  const remote_list list(app, app.item(IDC_LIST_CERTIFICATES));
  if (line >= list.count()) {
    fail("no line is left to revoke");
    return std::nullopt;
  }
  // Scrolled to first, as the operator would.
  SendMessageW(app.item(IDC_LIST_CERTIFICATES), LVM_ENSUREVISIBLE, static_cast<WPARAM>(line),
               FALSE);
  const RECT cell = list.cell_on_screen(line, COLUMN_COMPANY);
  click_at({cell.left + 8, (cell.top + cell.bottom) / 2});
  for (DWORD waited = 0; list.selected() != line; waited += POLL_MS) {
    if (waited >= STEP_TIMEOUT_MS) {
      fail("clicking line %d did not select it", line);
      return std::nullopt;
    }
    Sleep(POLL_MS);
  }
  const std::wstring file = list.cell(line, COLUMN_FILE);
  if (walk.reason) {
    SendMessageW(app.item(IDC_COMBO_REASON), CB_SETCURSEL, *walk.reason, 0);
  }
  PostMessageW(app.dialog, WM_COMMAND, MAKEWPARAM(walk.button_id, BN_CLICKED),
               reinterpret_cast<LPARAM>(app.item(walk.button_id)));
  const message_box question = wait_for_message_box(app);
  if (question.window == nullptr) {
    return std::nullopt;
  }
  const double asked = now_ms();
  if (!answer_message_box(question, IDYES)) {
    close_message_box(question);
    return std::nullopt;
  }
  for (DWORD waited = 0; IsWindow(question.window) && waited < STEP_TIMEOUT_MS; waited += 5) {
    Sleep(5);
  }
  const message_box done = wait_for_message_box(app);
  const double told = now_ms();
  if (done.window == nullptr) {
    return std::nullopt;
  }
  const std::string success = register_text(walk.success_id);
  const bool succeeded =
      done.text.compare(0, success.find('%'), success, 0, success.find('%')) == 0;
  close_message_box(done);
  if (!succeeded) {
    fail("the revocation did not succeed: %s", done.text.c_str());
    return std::nullopt;
  }
  for (DWORD waited = 0; IsWindow(done.window) && waited < STEP_TIMEOUT_MS; waited += 5) {
    Sleep(5);
  }
  const double closed = now_ms();
  if (!wait_until_shown_revoked(list, file)) {
    return std::nullopt;
  }
  wait_until_answering(app.dialog);
  return (told - asked) + (now_ms() - closed);
}

// One line not yet revoked, for the second reason of the list (key compromise).
std::optional<double> revoke_one(const quillon& app) {
  return revoke_through_line(app, first_line_in_state(app, IDS_STATE_VALID),
                             {IDC_BUTTON_REVOKE, REASON_KEY_COMPROMISE, IDS_REVOKED});
}

// A renewed customer's predecessor, through "Zrušit nahrazené…" on its own line: the register
// reads the folder again under its lock to revoke exactly what the question listed.
std::optional<double> retire_predecessor(const quillon& app) {
  return revoke_through_line(app, first_line_in_state(app, IDS_STATE_SUPERSEDED),
                             {IDC_BUTTON_REVOKE_SUPERSEDED, std::nullopt, IDS_SUPERSEDED_REVOKED});
}

// Keeps a time taken, or says that the step timed out.
void record(measurement* row, const std::optional<double>& time, answer_watcher* watcher) {
  // The watcher's question that waited through the step's end is answered right after it: let
  // the watcher book that wait to this step, not to the next.
  Sleep(2 * PING_INTERVAL_MS);
  const double unanswered = watcher->take_longest();
  if (!time) {
    std::printf("  %s: timed out\n", row->name);
    std::fflush(stdout);
    return;
  }
  row->times.push_back(*time);
  row->unanswered.push_back(unanswered);
  std::printf("  %s: %.0f ms\n", row->name, *time);
  std::fflush(stdout);
}

int run(const std::wstring& exe, int certificates, int rounds) {
  measurement opening{"open the register, list shown", {}, {}};
  measurement sorting_text{"sort by company (either way)", {}, {}};
  measurement sorting_date{"sort by end of validity (either way)", {}, {}};
  measurement reading{"Obnovit: read the folder again", {}, {}};
  measurement revoking{"revoke one until the list shows it", {}, {}};
  measurement retiring{"retire a predecessor until the list shows it", {}, {}};
  for (int round = 0; round < rounds; ++round) {
    quillon app;
    const double start = now_ms();
    if (!start_program(exe, cp1250_of(REGISTER_CAPTION_UTF8).c_str(), &app)) {
      return 1;
    }
    answer_watcher watcher(app.dialog);
    wait_for_list(app, certificates);
    const double opened = now_ms() - start;
    opening.times.push_back(opened);
    opening.unanswered.push_back(watcher.take_longest());
    std::printf("  opened in %.0f ms\n", opened);
    std::fflush(stdout);
    record(&reading, refresh(app), &watcher);
    for (const int arrow : {HDF_SORTUP, HDF_SORTDOWN}) {
      record(&sorting_text, sort_by(app, COLUMN_COMPANY, arrow), &watcher);
    }
    for (const int arrow : {HDF_SORTUP, HDF_SORTDOWN}) {
      record(&sorting_date, sort_by(app, COLUMN_VALID_TO, arrow), &watcher);
    }
    record(&revoking, revoke_one(app), &watcher);
    record(&retiring, retire_predecessor(app), &watcher);
    PostMessageW(app.dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    finish(&app);
  }
  std::printf("\n%d certificates, %d rounds\n", certificates, rounds);
  for (const measurement* row :
       {&opening, &sorting_text, &sorting_date, &reading, &revoking, &retiring}) {
    report(*row);
  }
  return failure_count() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: register_dialog_bench QUILLON_REGISTER_EXE CERTIFICATES ROUNDS\n", stderr);
    return 2;
  }
  const int certificates = std::atoi(argv[2]);
  const int rounds = std::atoi(argv[3]);
  if (certificates < 1 || rounds < 1) {
    std::fputs("CERTIFICATES and ROUNDS must be at least 1\n", stderr);
    return 2;
  }
  return run(widen(argv[1]), certificates, rounds);
}

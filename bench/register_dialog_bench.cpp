// QuillonRegister.exe on a large output folder under Wine: how long the operator waits for the list
// to open, to sort, to be read again and for a revocation, and the longest time the window does
// not answer meanwhile. Run by scripts/bench-register-dialog.sh, which prepares the folder and
// times `quillon-register.exe list --csv` on it beside this.
//   register_dialog_bench.exe QUILLON_REGISTER_EXE CERTIFICATES ROUNDS
// A Windows console program; it drives the dialog through the GUI driver's helpers.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <commctrl.h>
#include <cstdio>
#include <cstdlib>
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
// The columns the benchmark sorts by (register_column): company, a text, and the end of validity.
constexpr int COLUMN_COMPANY = 0;
constexpr int COLUMN_VALID_TO = 3;
// How often the watcher asks the window whether it answers.
constexpr DWORD PING_INTERVAL_MS = 20;
constexpr UINT ANSWER_TIMEOUT_MS = 600000;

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

double sort_by(const quillon& app, int column, int arrow) {
  const remote_list list(app, app.item(IDC_LIST_CERTIFICATES));
  const RECT heading = list.heading_on_screen(column);
  const double start = now_ms();
  click_at({(heading.left + heading.right) / 2, (heading.top + heading.bottom) / 2});
  for (DWORD waited = 0; list.sort_arrow(column) != arrow && waited < ANSWER_TIMEOUT_MS;
       waited += 5) {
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

// The operator's wait in one revocation of line `line`: from "yes" to the success message, and
// from closing it until the list is read again.
double revoke_line(const quillon& app, int line) {
  const remote_list list(app, app.item(IDC_LIST_CERTIFICATES));
  const RECT cell = list.cell_on_screen(line, COLUMN_COMPANY);
  click_at({cell.left + 8, (cell.top + cell.bottom) / 2});
  for (DWORD waited = 0; list.selected() != line && waited < START_TIMEOUT_MS; waited += POLL_MS) {
    Sleep(POLL_MS);
  }
  PostMessageW(app.dialog, WM_COMMAND, MAKEWPARAM(IDC_BUTTON_REVOKE, BN_CLICKED),
               reinterpret_cast<LPARAM>(app.item(IDC_BUTTON_REVOKE)));
  const message_box question = wait_for_message_box(app);
  if (question.window == nullptr) {
    return 0.0;
  }
  const double asked = now_ms();
  answer_message_box(question, IDYES);
  for (DWORD waited = 0; IsWindow(question.window) && waited < RUN_TIMEOUT_MS; waited += 5) {
    Sleep(5);
  }
  const message_box done = wait_for_message_box(app);
  const double told = now_ms();
  if (done.window == nullptr) {
    return 0.0;
  }
  const std::string revoked = register_text(IDS_REVOKED);
  expect(done.text.compare(0, revoked.find('%'), revoked, 0, revoked.find('%')) == 0,
         "the revocation succeeded");
  close_message_box(done);
  for (DWORD waited = 0; IsWindow(done.window) && waited < RUN_TIMEOUT_MS; waited += 5) {
    Sleep(5);
  }
  const double closed = now_ms();
  wait_until_answering(app.dialog);
  return (told - asked) + (now_ms() - closed);
}

int run(const std::wstring& exe, int certificates, int rounds) {
  measurement opening{"open the register, list shown", {}, {}};
  measurement sorting_text{"sort by company (either way)", {}, {}};
  measurement sorting_date{"sort by end of validity (either way)", {}, {}};
  measurement reading{"Obnovit: read the folder again", {}, {}};
  measurement revoking{"revoke one, then read again", {}, {}};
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
    reading.times.push_back(refresh(app));
    reading.unanswered.push_back(watcher.take_longest());
    std::printf("  read again in %.0f ms\n", reading.times.back());
    std::fflush(stdout);
    for (const int arrow : {HDF_SORTUP, HDF_SORTDOWN}) {
      sorting_text.times.push_back(sort_by(app, COLUMN_COMPANY, arrow));
      sorting_text.unanswered.push_back(watcher.take_longest());
    }
    for (const int arrow : {HDF_SORTUP, HDF_SORTDOWN}) {
      sorting_date.times.push_back(sort_by(app, COLUMN_VALID_TO, arrow));
      sorting_date.unanswered.push_back(watcher.take_longest());
    }
    std::printf("  sorted\n");
    std::fflush(stdout);
    revoking.times.push_back(revoke_line(app, round));
    revoking.unanswered.push_back(watcher.take_longest());
    PostMessageW(app.dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    finish(&app);
    std::printf(
        "round %d: open %.0f ms, sort %.0f/%.0f/%.0f/%.0f ms, refresh %.0f ms, revoke "
        "%.0f ms\n",
        round + 1, opened, sorting_text.times[sorting_text.times.size() - 2],
        sorting_text.times.back(), sorting_date.times[sorting_date.times.size() - 2],
        sorting_date.times.back(), reading.times.back(), revoking.times.back());
    std::fflush(stdout);
  }
  std::printf("\n%d certificates, %d rounds\n", certificates, rounds);
  for (const measurement* row : {&opening, &sorting_text, &sorting_date, &reading, &revoking}) {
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

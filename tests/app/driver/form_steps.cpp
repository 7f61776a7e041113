/*
 * Fills the dialog's fields with customer data and checks the success message of a generation,
 * returning the password it shows and logging the issued file to the results file.
 */
#include "tests/app/driver/form_steps.h"

#include "app/resource.h"
#include "tests/app/driver/checks.h"
#include "tests/app/driver/files.h"
#include "tests/app/driver/texts.h"

namespace {

// The length assumed for the password shown in the success message.
constexpr std::size_t PASSWORD_LEN = 12;

}  // namespace

const customer EXAMPLE = {"Pekárna Ústí", "12345678", "Jana Nováková",       "Dlouhá 5",
                          "Praha",        "110 00",   "jana@pekarna.example"};

void fill_form(const quillon& app, const customer& data) {
  // Texts go through cp1250_of because type_text hands them over as ANSI text.
  type_text(app.item(IDC_EDIT_COMPANY), cp1250_of(data.company).c_str());
  type_text(app.item(IDC_EDIT_ICO), cp1250_of(data.ico).c_str());
  type_text(app.item(IDC_EDIT_OWNER), cp1250_of(data.owner).c_str());
  type_text(app.item(IDC_EDIT_STREET), cp1250_of(data.street).c_str());
  type_text(app.item(IDC_EDIT_CITY), cp1250_of(data.city).c_str());
  type_text(app.item(IDC_EDIT_PSC), cp1250_of(data.psc).c_str());
  type_text(app.item(IDC_EDIT_EMAIL), cp1250_of(data.email).c_str());
  type_text(app.item(IDC_EDIT_PHONE), "+420 123 456 789");
}

std::string check_success(const message_box& box, const std::wstring& expected_path,
                          int format_id) {
  expect(!box.has_icon, "success message without an icon");
  const std::string pattern = table_text(IDS_GENERATION_SUCCEEDED);
  const std::size_t password_at = pattern.find("%s");
  // The text before the pattern's first %s must match exactly and leave room for a password of
  // PASSWORD_LEN characters.
  if (box.text.compare(0, password_at, pattern, 0, password_at) != 0 ||
      box.text.size() < password_at + PASSWORD_LEN) {
    fail("success message: [%s]", box.text.c_str());
    return std::string();
  }
  const std::string password = box.text.substr(password_at, PASSWORD_LEN);
  const std::string path = narrow(expected_path);
  // The whole message must then equal the pattern filled with the password, the path and the name
  // of the format.
  expect_text(box.text, fill(pattern, {password, path, table_text(format_id)}), "success message");
  expect(file_exists(expected_path), "the .p12 file is there");
  std::wstring pem = expected_path;
  // The .pem sits beside the .p12 under the same name: only the last three characters are swapped.
  pem.replace(pem.size() - 3, 3, L"pem");
  expect(file_exists(pem), "the .pem file is there");
  if (results != nullptr) {
    std::fprintf(results, "p12\t%s\t%s\t%s\n", path.c_str(), password.c_str(),
                 format_id == IDS_FORMAT_3DES ? "3des" : "aes256");
  }
  return password;
}

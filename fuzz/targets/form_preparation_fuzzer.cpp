// The form preparation over arbitrary bytes in every value: either it gives one message, or what
// it hands to the engine is 7-bit ASCII within the subject limits and names a plain file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>

#include "form/field_check.h"
#include "form/form_preparation.h"
#include "fuzz/support/issuance_harness.h"

namespace {

// Longer than any subject limit the checks compare against, so the preparation must cut or refuse
// values rather than never see one too long.
constexpr std::size_t MAX_VALUE_LEN = 300;  // past every limit
constexpr char FILE_NAME_FORBIDDEN[] = "\\/:*?\"<>|";

// An edit control holds no NUL byte, so no value does.
std::string typed_value(FuzzedDataProvider* input) {
  std::string value = input->ConsumeRandomLengthString(MAX_VALUE_LEN);
  // Dropping NUL bytes can shorten a value below what the input drew.
  value.erase(std::remove(value.begin(), value.end(), '\0'), value.end());
  return value;
}

// Compares as unsigned char because plain char may be signed, where bytes from 0x80 up would read
// as negative and pass.
bool is_ascii7(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

void check_engine_values(const form_values& values) {
  const std::string* const engine_values[] = {&values.server,     &values.company, &values.ico,
                                              &values.department, &values.address, &values.email};
  for (const std::string* value : engine_values) {
    if (!is_ascii7(*value)) {
      fuzz_violation("a value for the engine is not 7-bit ASCII: " + *value);
    }
  }
  if (values.company.find_first_of(FILE_NAME_FORBIDDEN) != std::string::npos ||
      values.ico.find_first_of(FILE_NAME_FORBIDDEN) != std::string::npos) {
    fuzz_violation("a file-name character in company or IČO");
  }
  // The organisation entry joins company, separator and IČO; sizeof on the separator array counts
  // its terminating NUL, hence minus one. With a company of 10 and an IČO of 8, the length is 18
  // plus the separator's length.
  const std::size_t organisation_len =
      values.company.size() + sizeof COMPANY_ICO_SEPARATOR - 1 + values.ico.size();
  // Server and department must also be non-empty; address and email may be empty.
  if (values.server.empty() || values.server.size() > SUBJECT_ENTRY_LIMIT ||
      organisation_len > SUBJECT_ENTRY_LIMIT || values.department.empty() ||
      values.department.size() > SUBJECT_ENTRY_LIMIT || values.address.size() > ADDRESS_LIMIT ||
      values.email.size() > EMAIL_LIMIT) {
    fuzz_violation("a value for the engine is outside its subject limit");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  form_values values;
  values.customer_type = input.ConsumeIntegralInRange<int32_t>(-1, 2);
  // The nine text fields draw in this fixed order, so one input always yields the same form.
  for (std::string* value :
       {&values.owner, &values.company, &values.ico, &values.department, &values.street,
        &values.city, &values.postal_code, &values.email, &values.server}) {
    *value = typed_value(&input);
  }
  std::string message;
  // The values are checked as prepare_form_values left them; address is never typed and is judged
  // only in that state.
  if (prepare_form_values(&values, &message)) {
    check_engine_values(values);
  } else if (message.empty()) {
    fuzz_violation("refused without a message");
  }
  return 0;
}

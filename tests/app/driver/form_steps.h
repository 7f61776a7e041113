// Steps that several scenarios share: filling in the example customer and checking the success
// message of a run.
#pragma once

#include <string>

#include "tests/app/driver/process.h"

struct customer {
  const char* company;
  const char* ico;
  const char* owner;
  const char* street;
  const char* city;
  const char* psc;
  const char* email;
};

// Czech letters on purpose: the dialog hands them over transliterated.
extern const customer EXAMPLE;

void fill_form(const quillon& app, const customer& data);

// Checks a success message and hands the issued file to the host side. The password shown, or
// empty when the message is not the success message.
std::string check_success(const message_box& box, const std::wstring& expected_path, int format_id);

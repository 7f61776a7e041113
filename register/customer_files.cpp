#include "register/customer_files.h"

#include "platform/platform.h"
#include "register/folder_certificates.h"
#include "register/text_encoding.h"

namespace {

// Where a file stands among a customer's files at one start of validity: the backup's time with
// its leading zeros dropped, compared as a number; the current file after every backup.
struct file_rank {
  bool current = false;
  std::wstring backup_time;

  bool operator<(const file_rank& other) const {
    if (current != other.current) {
      return other.current;
    }
    if (backup_time.size() != other.backup_time.size()) {
      return backup_time.size() < other.backup_time.size();
    }
    return backup_time < other.backup_time;
  }
};

// "….pem" is current; "….pem.<digits>" a backup made at that time.
file_rank rank_of(const std::wstring& file_name, const std::wstring& base_name) {
  file_rank rank;
  const std::size_t after_suffix = base_name.size() + 4;  // ".pem"
  rank.current = after_suffix >= file_name.size();
  if (!rank.current) {
    std::size_t first = after_suffix + 1;
    while (first + 1 < file_name.size() && file_name[first] == L'0') {
      ++first;
    }
    rank.backup_time = file_name.substr(first);
  }
  return rank;
}

}  // namespace

bool customer_of_file(const std::wstring& file_name, std::wstring* out_customer) {
  std::wstring base_name;
  if (!certificate_file_base_name(file_name, &base_name)) {
    return false;
  }
  *out_customer = platform_file_name_key(base_name);
  return true;
}

std::wstring customer_of_subject(std::string_view organisation, std::string_view email) {
  const std::wstring organisation_key = platform_file_name_key(wide_from_utf8(organisation));
  std::wstring email_key = wide_from_utf8(email);
  for (wchar_t& c : email_key) {
    if (c >= L'A' && c <= L'Z') {
      c = static_cast<wchar_t>(c - L'A' + L'a');
    }
  }
  // The length first, so that no organisation can end in what another's e-mail begins with.
  return std::to_wstring(organisation_key.size()) + L':' + organisation_key + email_key;
}

bool issued_after(const issued_certificate& later, const issued_certificate& earlier) {
  if (later.not_before != earlier.not_before) {
    return later.not_before > earlier.not_before;
  }
  std::wstring later_base;
  std::wstring earlier_base;
  return certificate_file_base_name(later.file, &later_base) &&
         certificate_file_base_name(earlier.file, &earlier_base) &&
         platform_file_name_key(later_base) == platform_file_name_key(earlier_base) &&
         rank_of(earlier.file, earlier_base) < rank_of(later.file, later_base);
}

// Who a certificate is for, as the dialog's fields hold it: what the form prepares for issuance
// and what a predecessor's subject gives back for a renewal. One field list for both, so that a
// field added to the dialog reaches each. Headers only: the form includes it without linking the
// engine.
#pragma once

#include <string>

struct customer_record {
  std::string company;
  std::string ico;
  std::string department;
  std::string street;
  std::string city;
  std::string postal_code;
  std::string email;
  std::string server;
};

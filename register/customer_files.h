// Who a certificate's customer is, and which of a customer's certificates is the newest: what
// decides "superseded". The subject names the customer; a file name is only a hint, which orders
// two certificates of one second as issuance names the files.
#pragma once

#include <string>
#include <string_view>

#include "register/register_types.h"

// The base name of a certificate file ("Txlane<company><IČO>") in the form in which the
// platform's file system tells names apart, so that on Windows "TxlaneAcme1.pem" and
// "TxlaneACME1.pem.1767225600" share one. Two customers may share one too: IČO is optional, so
// "Acme1" without IČO and "Acme" with IČO 1 spell the same. False for a name that is no
// certificate file.
bool customer_of_file(const std::wstring& file_name, std::wstring* out_customer);

// The customer a subject names: the organisation (company and IČO, as issuance joins them)
// compared as the platform compares file names, so that a renewal whose company changed its
// letter case stays one customer's where the files do; and the e-mail regardless of case.
std::wstring customer_of_subject(std::string_view organisation, std::string_view email);

// True when `later` was issued after `earlier`, two certificates of one customer: the later start
// of validity; within the same second, as issuance renames the files of one base name: the current
// .pem is newer than every backup, and a backup with a later time newer than one with an earlier
// time. Files of two base names that start in one second are in no known order.
bool issued_after(const issued_certificate& later, const issued_certificate& earlier);

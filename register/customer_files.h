// Which files are one customer's, and which of a customer's certificates is the newest: what
// decides "superseded", worked out as issuance names the files.
#pragma once

#include <string>

#include "register/register.h"

// The customer of a certificate file: its base name ("Txlane<company><IČO>") in the form in
// which the platform's file system tells names apart, so that on Windows "TxlaneAcme1.pem" and
// "TxlaneACME1.pem.1767225600" are one customer's. False for a name that is no certificate file.
bool customer_of_file(const std::wstring& file_name, std::wstring* out_customer);

// True when `later` was issued after `earlier`, two certificates of one customer: the later start
// of validity; within the same second, as issuance renames the files: the current .pem is newer
// than every backup, and a backup with a later time newer than one with an earlier time.
bool issued_after(const issued_certificate& later, const issued_certificate& earlier);

// Expiry notices: one e-mail draft (.eml, RFC 5322 with MIME, UTF-8, X-Unsent: 1) a certificate,
// in Czech, in a folder of their own under the output folder.
#pragma once

#include <cstdint>
#include <string>

#include "register/register_types.h"

constexpr wchar_t NOTICES_FOLDER_NAME[] = L"Upozorneni";

// The draft's whole text, CRLF line ends, dated `now`.
std::string compose_expiry_notice(const issued_certificate& certificate, int64_t now);

// "<base name>_<serial>.eml" (controls in the base name as '_'): writing again touches the same
// certificate's draft only, and keeps it under a backup name unless it differs in its date alone.
std::wstring expiry_notice_name(const issued_certificate& certificate);

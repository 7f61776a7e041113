// Resource and control ids of QuillonRegister.exe, shared by register.rc and the code. Plain
// #defines only: the resource compiler reads this file too.
#pragma once

#define IDD_REGISTER_DIALOG 200
// The shell's icon, the same picture as Quillon.exe's.
#define IDR_MAINFRAME 128

// The shell's own table comes along for the texts both programs show: the error report lines, the
// unknown locations and the class layer's refusal.
#include "form/string_ids.h"

// The texts the command line shows as well: states, headings, warnings.
#include "register/register_text_ids.h"

#define IDS_REASON_UNSPECIFIED 220
#define IDS_REASON_KEY_COMPROMISE 221
#define IDS_REASON_AFFILIATION_CHANGED 222
#define IDS_REASON_SUPERSEDED 223
#define IDS_REASON_CESSATION_OF_OPERATION 224
#define IDS_REGISTER_NOT_READ 234
#define IDS_SUMMARY 235
#define IDS_SUMMARY_UNREADABLE 236
#define IDS_SELECT_CERTIFICATE 240
#define IDS_FOREIGN_NOT_REVOKED 241
#define IDS_ALREADY_REVOKED 242
#define IDS_CONFIRM_REVOKE 243
#define IDS_CONFIRM_UNKNOWN_SERIAL 244
#define IDS_REVOKED 245
#define IDS_CRL_PUBLISHED 246
#define IDS_NOTICES_WRITTEN 247
#define IDS_REGISTER_FAILED 249
#define IDS_CRL_DAYS_OUT_OF_RANGE 250
#define IDS_FOLDER_NOT_OPENED 251
#define IDS_EXPIRING_DAYS_OUT_OF_RANGE 254
#define IDS_SELECT_CUSTOMER 257
#define IDS_NO_SUPERSEDED 258
#define IDS_CONFIRM_REVOKE_SUPERSEDED 259
#define IDS_SUPERSEDED_LINE 260
#define IDS_SUPERSEDED_REVOKED 261
#define IDS_FOREIGN_NOT_REISSUED 262
#define IDS_REISSUE_NOT_STARTED 263
#define IDS_SUMMARY_COPIES 264
#define IDS_SUMMARY_COPY 265
#define IDS_SUMMARY_SHARED_NAMES 266
#define IDS_CRL_IGNORED_FILES 269
#define IDS_CONFIRM_RECOVER_CRL 270

#define IDC_LABEL_FOLDER 1100
#define IDC_LIST_CERTIFICATES 1101
#define IDC_LABEL_SUMMARY 1102
#define IDC_LABEL_CRL 1103
#define IDC_COMBO_REASON 1104
#define IDC_BUTTON_REVOKE 1105
#define IDC_EDIT_CRL_DAYS 1106
#define IDC_BUTTON_PUBLISH_CRL 1107
#define IDC_EDIT_EXPIRING_DAYS 1108
#define IDC_BUTTON_NOTICES 1109
#define IDC_BUTTON_REFRESH 1110
#define IDC_BUTTON_OPEN_FOLDER 1111
#define IDC_LABEL_SECRET 1112
#define IDC_BUTTON_REISSUE 1113
#define IDC_BUTTON_REVOKE_SUPERSEDED 1114

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

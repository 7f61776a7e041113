/* Ids of the register's operator texts in register/register_texts.inc. Plain defines, because
   QuillonRegister.exe's resource script includes this file through the C preprocessor as well;
   the dialog's own ids in app/register/resource.h must not take these numbers. */
#pragma once

#define IDS_COLUMN_SERIAL 200
#define IDS_COLUMN_COMPANY 201
#define IDS_COLUMN_ICO 202
#define IDS_COLUMN_EMAIL 203
#define IDS_COLUMN_SERVER 204
#define IDS_COLUMN_VALID_FROM 205
#define IDS_COLUMN_VALID_TO 206
#define IDS_COLUMN_STATE 207
#define IDS_COLUMN_FILE 208
#define IDS_STATE_FOREIGN 210
#define IDS_STATE_REVOKED 211
#define IDS_STATE_EXPIRED 212
#define IDS_STATE_SUPERSEDED 213
#define IDS_STATE_EXPIRING 214
#define IDS_STATE_VALID 215
#define IDS_CRL_NONE 230
#define IDS_CRL_VALID 231
#define IDS_CRL_LAPSES_SOON 232
#define IDS_CRL_LAPSED 233
#define IDS_NO_NOTICES 248
#define IDS_SECRET_PLAIN 252
#define IDS_SECRET_READABLE 253
#define IDS_CA_ENDS_SOON 255
#define IDS_CA_ENDED 256
#define IDS_CRL_STARTS_LATER 267
#define IDS_CRL_PROBLEM 268
// Step texts that several steps of the library report.
#define IDS_PATH_TOO_LONG 280
#define IDS_BACKUP_NAMES_TAKEN 281
#define IDS_INVALID_SERIAL 282
#define IDS_CRL_FOLDER_NOT_OURS 283

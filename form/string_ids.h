/* Ids of the Czech string table. Plain defines, because the resource script includes this file
   through the C preprocessor as well as the C++ code does. */
#pragma once

#define IDS_GENERATION_FAILED 102
#define IDS_CANNOT_GENERATE 103
#define IDS_MISSING_OWNER 104
#define IDS_MISSING_STREET 108
#define IDS_MISSING_ICO 110
#define IDS_GENERATION_SUCCEEDED 111
#define IDS_MISSING_CITY 112
#define IDS_MISSING_POSTAL_CODE 113
#define IDS_MISSING_SERVER 114
#define IDS_MISSING_EMAIL 115
#define IDS_NON_ASCII_CHARACTER 116
#define IDS_FILE_NAME_CHARACTER 117
#define IDS_SERVER_TOO_LONG 118
#define IDS_COMPANY_ICO_TOO_LONG 119
#define IDS_DEPARTMENT_TOO_LONG 120
#define IDS_ADDRESS_TOO_LONG 121
#define IDS_EMAIL_TOO_LONG 122
#define IDS_FIELD_OWNER 123
#define IDS_FIELD_COMPANY 124
#define IDS_FIELD_ICO 125
#define IDS_FIELD_DEPARTMENT 126
#define IDS_FIELD_STREET 127
#define IDS_FIELD_CITY 129
#define IDS_FIELD_POSTAL_CODE 130
#define IDS_FIELD_EMAIL 131
#define IDS_FIELD_SERVER 132
#define IDS_GENERATING_KEY 133
#define IDS_REPORT_SAVED 134
#define IDS_REPORT_NOT_SAVED 135
#define IDS_LOCATIONS_UNKNOWN 136
#define IDS_FORMAT_AES256 137
#define IDS_FORMAT_3DES 138
// The class layer's own refusal of a text over its limit; the layer loads it by this id.
#define IDS_TEXT_TOO_LONG 0xF113

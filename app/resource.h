// Resource and control ids, shared by quillon.rc and the code. Plain #defines only: the resource
// compiler reads this file too.
#pragma once

#define IDD_QUILLON_DIALOG 102
#define IDR_MAINFRAME 128

// The string ids are the form code's, which owns the string table.
#include "form/string_ids.h"

#define IDC_EDIT_OWNER 1000
#define IDC_EDIT_COMPANY 1001
#define IDC_EDIT_DEPARTMENT 1002
#define IDC_EDIT_STREET 1003
#define IDC_EDIT_SERVER 1004
#define IDC_EDIT_ICO 1007
#define IDC_EDIT_CITY 1008
#define IDC_RADIO_FIRST_ACTIVATION 1009
#define IDC_RADIO_NEXT_CERTIFICATE 1010
#define IDC_RADIO_TC 1011
#define IDC_RADIO_MC 1012
#define IDC_RADIO_OTHER 1013
#define IDC_CHECK_PUSH_MODE 1014
#define IDC_EDIT_URL 1015
#define IDC_EDIT_PSC 1016
#define IDC_EDIT_PHONE 1017
#define IDC_EDIT_EMAIL 1018
#define IDC_LABEL_URL 1019
#define IDC_LABEL_SERVER 1020
#define IDC_LABEL_STATUS 1021
#define IDC_RADIO_AES256 1022
#define IDC_RADIO_3DES 1023

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

// The scenarios, each run on its own against the Quillon.exe at `exe`.
#pragma once

#include <string>

// What the program carries: dialog template, strings, icon, manifest and version.
void scenario_resources(const std::wstring& exe);

// The live dialog.
void scenario_initial_state(const std::wstring& exe);
void scenario_limits(const std::wstring& exe);
void scenario_push_mode(const std::wstring& exe);
void scenario_success_aes(const std::wstring& exe);
void scenario_success_3des(const std::wstring& exe);
void scenario_refused_then_enter(const std::wstring& exe);
void scenario_escape(const std::wstring& exe);
void scenario_konec(const std::wstring& exe);
void scenario_failure(const std::wstring& exe);
void scenario_window_icon(const std::wstring& exe);
void scenario_locations_unknown(const std::wstring& exe);
void scenario_minimized(const std::wstring& exe);
void scenario_type_ahead(const std::wstring& exe);
void scenario_demo(const std::wstring& exe);

// What the dialog hands to the engine, and what it refuses to.
void scenario_subject_fields(const std::wstring& exe);
void scenario_subject_push_mode(const std::wstring& exe);
void scenario_refused_character(const std::wstring& exe);

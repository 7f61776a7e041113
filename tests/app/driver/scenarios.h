// The scenarios, each run on its own against the program at `exe`.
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

// QuillonRegister.exe against a prepared output folder.
void scenario_register_resources(const std::wstring& exe);
void scenario_register_states(const std::wstring& exe);
void scenario_register_revoke(const std::wstring& exe);
void scenario_register_revoke_declined(const std::wstring& exe);
void scenario_register_refusals(const std::wstring& exe);
void scenario_register_unknown_serial(const std::wstring& exe);
void scenario_register_publish_crl(const std::wstring& exe);
void scenario_register_crl_lapsing(const std::wstring& exe);
void scenario_register_crl_lapsed(const std::wstring& exe);
void scenario_register_crl_recover(const std::wstring& exe);
void scenario_register_notices(const std::wstring& exe);
void scenario_register_failure(const std::wstring& exe);
void scenario_register_layout(const std::wstring& exe);
void scenario_register_superseded(const std::wstring& exe);

// Renewal: QuillonRegister.exe starting Quillon.exe with a predecessor, and Quillon.exe given one.
void scenario_register_reissue(const std::wstring& exe);
void scenario_renewal_refused(const std::wstring& exe);
void scenario_register_demo(const std::wstring& exe);

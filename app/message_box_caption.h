// The caption of every message box of the shell's programs, the framework's own included.
#pragma once

constexpr char MESSAGE_BOX_CAPTION[] = "Textlane";

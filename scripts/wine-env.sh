# Sourced by the scripts that run our Windows programs under Wine: as on a Czech Windows (ANSI
# code page 1250), in the given prefix, with a home of its own.
# Usage: . scripts/wine-env.sh PREFIX_DIR HOME_DIR
export WINEPREFIX="$1"
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and their installers would prompt.
export WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=cs_CZ.UTF-8
export LC_ALL=cs_CZ.UTF-8
# Wine links the Documents folder to the home's; keep the real one out of reach.
export HOME="$2"
export XDG_CONFIG_HOME="$HOME/.config"
unset XDG_DOCUMENTS_DIR

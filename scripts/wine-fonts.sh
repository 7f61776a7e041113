#!/usr/bin/env bash
# Links the fonts of Debian's fonts-wine (MS Sans Serif, Tahoma, Marlett for the caption buttons)
# into the Fonts folder of the Wine prefix $WINEPREFIX. Debian's Wine 8 reads them only from
# there, and nothing puts them there: without them dialogs fall back to wider fonts that cut
# labels. Links, so that an update of fonts-wine reaches every prefix.
set -euo pipefail

fonts_dir="$WINEPREFIX/drive_c/windows/Fonts"
mkdir -p "$fonts_dir"
dpkg-query -L fonts-wine | grep -E '\.(fon|ttf)$' | xargs -d '\n' ln -sf -t "$fonts_dir"

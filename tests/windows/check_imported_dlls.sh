#!/usr/bin/env bash
# Fails when a Windows program of the build imports a DLL that is not part of Windows itself
# (a C++ run time, winpthread or OpenSSL DLL would have to be shipped beside it).
# Usage: check_imported_dlls.sh OBJDUMP PROGRAM.exe...
set -euo pipefail

objdump="$1"
shift
system_dlls=" advapi32.dll bcrypt.dll comctl32.dll comdlg32.dll crypt32.dll gdi32.dll \
kernel32.dll msvcrt.dll ole32.dll oleaut32.dll shell32.dll shlwapi.dll user32.dll \
uxtheme.dll version.dll ws2_32.dll "

programs=("$@")
if [ ${#programs[@]} -eq 0 ]; then
  echo "no program to check" >&2
  exit 1
fi

status=0
for program in "${programs[@]}"; do
  mapfile -t dlls < <("$objdump" -p "$program" | awk '/DLL Name:/ {print tolower($3)}')
  if [ ${#dlls[@]} -eq 0 ]; then
    echo "FAIL $(basename "$program"): no import table found" >&2
    status=1
    continue
  fi
  foreign=()
  for dll in "${dlls[@]}"; do
    [[ "$system_dlls" == *" $dll "* ]] || foreign+=("$dll")
  done
  if [ ${#foreign[@]} -ne 0 ]; then
    echo "FAIL $(basename "$program") imports ${foreign[*]}" >&2
    status=1
  else
    echo "ok   $(basename "$program"): ${dlls[*]}"
  fi
done
exit $status

#!/usr/bin/env python3
"""Runs the layering check on trees of one file each: every include the layering allows passes,
and every kind of offence is reported with its file, line and include.

    check_layering_test.py CHECK_SCRIPT
"""
import collections
import os
import subprocess
import sys
import tempfile

# A tree of one product file whose third line is an include, and whether the layering allows it;
# `also` names a header of ours that the tree must hold besides.
Case = collections.namedtuple('Case', 'path include allowed also', defaults=(None,))

CASES = (
    # The form measures against the engine's input rules.
    Case('form/field_check.h', '#include "engine/request_rules.h"', allowed=True),
    # The shell stands on its class layer and on every library.
    Case('app/quillon_dlg.cpp', '#include "app/framework/dialog.h"', allowed=True),
    Case('app/quillon_dlg.cpp', '#include "engine/generator.h"', allowed=True),
    # The resource script takes the form's string table.
    Case('app/quillon.rc', '#include "form/string_table.inc"', allowed=True),
    # The platform's Windows side and the shell include Windows itself.
    Case('platform/platform_win32.cpp', '#include <windows.h>', allowed=True),
    Case('app/framework/window.h', '#include <windows.h>', allowed=True),
    # A library's header, not one of ours.
    Case('engine/certificate.cpp', '#include <openssl/x509.h>', allowed=True),
    # The form reaches into the engine beyond its rules.
    Case('form/field_check.h', '#include "engine/generator.h"', allowed=False),
    # The engine depends on the form.
    Case('engine/generator.cpp', '#include "form/field_check.h"', allowed=False),
    # The engine depends on the shell's resources.
    Case('engine/generator.cpp', '#include "app/resource.h"', allowed=False),
    # Diagnostics depend on the engine.
    Case('diag/gen_error.cpp', '#include "engine/generator.h"', allowed=False),
    # The platform layer depends on diagnostics.
    Case('platform/platform_posix.cpp', '#include "diag/trace.h"', allowed=False),
    # The class layer depends on the product.
    Case('app/framework/dialog.cpp', '#include "form/string_ids.h"', allowed=False),
    # The rules header would hand the form the engine's run state.
    Case('engine/request_rules.h', '#include "engine/issuance_run.h"', allowed=False),
    # A library depends on test code.
    Case('engine/generator.cpp', '#include "tests/support/test_ca.h"', allowed=False),
    # An allowed folder climbed out of.
    Case('engine/generator.cpp', '#include "engine/../form/field_check.h"', allowed=False),
    # Written relative to the including file, not from the root.
    Case('diag/gen_error.cpp', '#include "trace.h"', allowed=False),
    # A header of ours in angle brackets, found through the root include path.
    Case('diag/gen_error.cpp', '#include <engine/generator.h>', allowed=False,
         also='engine/generator.h'),
    # A directive spelt with spaces.
    Case('diag/gen_error.cpp', '#  include "engine/generator.h"', allowed=False),
    # Windows itself in a portable library.
    Case('engine/generator.cpp', '#include <windows.h>', allowed=False),
    # Windows itself on the POSIX side of the platform, spelt as Windows does not mind.
    Case('platform/platform_posix.cpp', '#include <Windows.h>', allowed=False),
)

def write(root, path, text):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, 'w') as out:
        out.write(text)


def failure(check, case):
    """What is wrong with the check's answer on the case's tree, or None."""
    with tempfile.TemporaryDirectory() as root:
        write(root, case.path, '// A file of the product.\n\n%s\n' % case.include)
        if case.also:
            write(root, case.also, '')
        run = subprocess.run([sys.executable, check, root], capture_output=True, text=True)
    answer = run.stdout + run.stderr
    if case.allowed:
        return None if run.returncode == 0 else 'refused (exit status %d): %s' % (
            run.returncode, answer)
    if run.returncode != 1:
        return 'exit status %d, expected 1: %s' % (run.returncode, answer)
    # The include sits on line 3, so that a line number counted wrong shows.
    report = '%s:3: %s: ' % (case.path, case.include)
    if sum(line.startswith(report) for line in run.stdout.splitlines()) != 1:
        return 'no report line "%s": %s' % (report, answer)
    return None


def main(argv):
    check = argv[1]
    status = 0
    for case in CASES:
        problem = failure(check, case)
        print('%s %s: %s' % ('FAIL' if problem else 'ok  ', case.path, case.include))
        if problem:
            print('     ' + problem)
            status = 1
    return status


if __name__ == '__main__':
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""Checks the includes of the product's folders against the layering of its libraries.

    check_layering.py SOURCE_ROOT

Reads every source file in app/, engine/, register/, cli/, form/, diag/ and platform/ under
SOURCE_ROOT. An include
that names a file of ours (every quoted include, and an angle one that exists under SOURCE_ROOT)
must be written from the root and lie where the including folder may reach; <windows.h> belongs
only to the platform's Windows side and the shell. Prints each offence as FILE:LINE with the
include; exit code 0 when there is none.
"""
import os
import posixpath
import re
import sys

# What the files of a folder may include, as folders ('.../') or single headers, from the root. The
# longest entry that holds a file decides.
LAYERS = {
    'app': ('app/', 'engine/', 'form/', 'diag/', 'platform/'),
    # The Win32 class layer is the shell's, and knows nothing of the product.
    'app/framework': ('app/framework/',),
    # The register's dialog program: the shell's layers and the register library.
    'app/register': ('app/', 'register/', 'engine/', 'form/', 'diag/', 'platform/'),
    'engine': ('engine/', 'diag/', 'platform/'),
    # The register stands on the engine's CA loading and safe file writing.
    'register': ('register/', 'engine/', 'diag/', 'platform/'),
    # The command line parses, calls the register and prints.
    'cli': ('cli/', 'register/', 'engine/', 'diag/', 'platform/'),
    # The form includes this header without linking the engine: it stands on the platform alone.
    'engine/request_rules.h': ('platform/',),
    # The customer's fields, shared by the form and a predecessor read back; it includes nothing.
    'engine/customer_record.h': (),
    # Only the engine's input rules and the customer's fields, so that the form measures what the
    # engine builds.
    'form': ('form/', 'platform/', 'engine/request_rules.h', 'engine/customer_record.h'),
    'diag': ('diag/', 'platform/'),
    'platform': ('platform/',),
}
PRODUCT_FOLDERS = ('app', 'engine', 'register', 'cli', 'form', 'diag', 'platform')
SOURCE_SUFFIXES = ('.h', '.hpp', '.c', '.cc', '.cpp', '.inc', '.rc')

WINDOWS_HEADER = 'windows.h'
# The one seam to the operating system, and the shell with its class layer and resources.
WINDOWS_PLACES = ('platform/platform_win32.cpp', 'app/')

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]*)[>"]')


def within(entries, path):
    """Whether `path` lies in one of the folders among `entries` or is one of its files."""
    return any(path.startswith(entry) if entry.endswith('/') else path == entry
               for entry in entries)


def layer_of(path):
    """The LAYERS entry that decides for the file at `path`."""
    holding = [key for key in LAYERS if path == key or path.startswith(key + '/')]
    return max(holding, key=len)


def source_files(root):
    """Paths from `root`, with '/', of every source file in the product's folders."""
    for folder in PRODUCT_FOLDERS:
        for directory, _, names in os.walk(os.path.join(root, folder)):
            for name in sorted(names):
                if name.endswith(SOURCE_SUFFIXES):
                    path = os.path.relpath(os.path.join(directory, name), root)
                    yield path.replace(os.sep, '/')


def offences_in(root, path):
    """(line number, include, rule broken) of every include in the file that breaks the layering."""
    layer = layer_of(path)
    allowed = LAYERS[layer]
    with open(os.path.join(root, path), encoding='latin-1') as source:
        lines = source.read().splitlines()
    for number, line in enumerate(lines, start=1):
        match = INCLUDE.match(line)
        if not match:
            continue
        bracket, written = match.groups()
        include = line.strip()
        target = posixpath.normpath(written.replace('\\', '/'))
        if target.lower() == WINDOWS_HEADER:
            if not within(WINDOWS_PLACES, path):
                yield number, include, 'only %s may include <windows.h>' % ' and '.join(
                    WINDOWS_PLACES)
            continue
        ours = bracket == '"' or os.path.isfile(os.path.join(root, target))
        if ours and not within(allowed, target):
            yield number, include, '%s may include only %s, written from the root' % (
                layer, ', '.join(allowed))


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root = argv[1]
    paths = list(source_files(root))
    if not paths:
        print('%s: no source file in %s' % (root, ', '.join(PRODUCT_FOLDERS)), file=sys.stderr)
        return 2
    count = 0
    for path in paths:
        for number, include, rule in offences_in(root, path):
            print('%s:%d: %s: %s' % (path, number, include, rule))
            count += 1
    if count:
        print('%d includes break the layering' % count)
        return 1
    print('ok: the includes of %d files follow the layering' % len(paths))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))

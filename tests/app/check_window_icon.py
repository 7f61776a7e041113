#!/usr/bin/env python3
"""Checks the icon that an X window publishes against a Windows .ico file.

    check_window_icon.py WINDOW ICO_FILE

Waits until WINDOW is mapped, then reads its _NET_WM_ICON once: the images must include the
.ico's 32x32 image, and every image must equal the .ico's image of the same size. Wine turns a
16-colour icon with a mask into ARGB with alpha 255 where the mask is clear and 0 where it is
set; the colour of a transparent pixel does not count. Prints what differs; exit code 0 when the
icon matches.
"""
import struct
import subprocess
import sys
import time

MAP_TIMEOUT_S = 10.0
POLL_S = 0.05
OPAQUE = 0xFF000000


def ico_images(path):
    """The .ico's images as {size: [ARGB, ...]}, top row first, transparent pixels as None."""
    with open(path, 'rb') as ico:
        data = ico.read()
    _, kind, count = struct.unpack_from('<HHH', data, 0)
    assert kind == 1, 'not an icon file'
    images = {}
    for number in range(count):
        _, _, _, _, _, _, _, offset = struct.unpack_from('<BBBBHHII', data, 6 + 16 * number)
        header_len, width, double_height, _, bits = struct.unpack_from('<IiiHH', data, offset)
        height = double_height // 2
        assert bits == 4, 'expected 16-colour images'
        palette_at = offset + header_len
        palette = [struct.unpack_from('<BBBB', data, palette_at + 4 * i) for i in range(16)]
        colour_row_len = (width * 4 + 31) // 32 * 4
        mask_row_len = (width + 31) // 32 * 4
        colour_at = palette_at + 4 * 16
        mask_at = colour_at + colour_row_len * height
        pixels = []
        for row in reversed(range(height)):  # stored bottom row first
            for x in range(width):
                byte = data[colour_at + row * colour_row_len + x // 2]
                index = byte >> 4 if x % 2 == 0 else byte & 0x0F
                transparent = data[mask_at + row * mask_row_len + x // 8] & (0x80 >> (x % 8))
                blue, green, red, _ = palette[index]
                pixels.append(None if transparent else OPAQUE | red << 16 | green << 8 | blue)
        images[width] = (height, pixels)
    return images


def wait_until_mapped(window):
    deadline = time.monotonic() + MAP_TIMEOUT_S
    while time.monotonic() < deadline:
        info = subprocess.run(['xwininfo', '-id', window], capture_output=True, text=True)
        if 'Map State: IsViewable' in info.stdout:
            return True
        time.sleep(POLL_S)
    return False


def window_icons(window):
    """The images of _NET_WM_ICON as a list of (width, height, [ARGB, ...])."""
    output = subprocess.run(['xprop', '-id', window, '-notype', '32c', '_NET_WM_ICON'],
                            capture_output=True, text=True, check=True).stdout
    if '=' not in output:
        return []
    values = [int(value) for value in output.split('=', 1)[1].split(',')]
    icons = []
    while len(values) >= 2:
        width, height = values[0], values[1]
        icons.append((width, height, values[2:2 + width * height]))
        values = values[2 + width * height:]
    return icons


def differences(width, expected, actual):
    """Positions where the window's pixel differs from the icon's, transparency allowed for."""
    wrong = []
    for at, (want, got) in enumerate(zip(expected, actual)):
        matches = got & OPAQUE == 0 if want is None else got == want
        if not matches:
            wrong.append('(%d,%d) %s, expected %s' % (
                at % width, at // width, '%08x' % got,
                'transparent' if want is None else '%08x' % want))
    return wrong


def main(window, ico_path):
    expected = ico_images(ico_path)
    if not wait_until_mapped(window):
        print('window %s is not mapped' % window)
        return 1
    icons = window_icons(window)
    print('_NET_WM_ICON of %s: %s' % (
        window, ', '.join('%dx%d' % (w, h) for w, h, _ in icons) or 'none'))
    failed = False
    if not any(width == 32 and height == 32 for width, height, _ in icons):
        print('no 32x32 image')
        failed = True
    for width, height, pixels in icons:
        if width not in expected or expected[width][0] != height:
            print('a %dx%d image, which the icon does not have' % (width, height))
            failed = True
            continue
        wrong = differences(width, expected[width][1], pixels)
        if len(pixels) != width * height or wrong:
            print('%dx%d image differs in %d pixels: %s' % (
                width, height, len(wrong), '; '.join(wrong[:5])))
            failed = True
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1], sys.argv[2]))

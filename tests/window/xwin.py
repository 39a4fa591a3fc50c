#!/usr/bin/env python3
"""Small X11 client for the window tests and the bench, on libX11 alone (ctypes, no packages).

  xwin.py find TITLE [SECONDS]      id of the window with that title, once it is mapped (waits 30 s by default);
                                    the title may go on after " - " (a hint the window adds)
  xwin.py title WINDOW              the window's title
  xwin.py shot WINDOW OUT.ppm       the window's contents as the X server holds them
  xwin.py close WINDOW              ask the window to close, as a window manager's close button
  xwin.py unfocus                   take the keyboard focus away from every window
  xwin.py pixel WINDOW X Y          the colour of one pixel, as RRGGBB
  xwin.py latency WINDOW LOG COUNT  key-to-screen times against window_probe echo's LOG
"""
import ctypes
import ctypes.util
import sys
import time

x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")

Window = ctypes.c_ulong
Atom = ctypes.c_ulong


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", Window), ("message_type", Atom),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
                ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                ("visual", ctypes.c_void_p), ("root", Window), ("class", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = Window
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XInternAtom.restype = Atom
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XSendEvent.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_long,
                           ctypes.POINTER(XEvent)]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XGetImage.restype = ctypes.POINTER(XImage)
x11.XGetImage.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                          ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(XWindowAttributes)]
x11.XQueryTree.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(Window), ctypes.POINTER(Window),
                           ctypes.POINTER(ctypes.POINTER(Window)), ctypes.POINTER(ctypes.c_uint)]
x11.XFetchName.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(ctypes.c_char_p)]
x11.XSetInputFocus.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_ulong]
x11.XDestroyImage = None  # freed through its own function table; shots are few and small

ZPixmap, ClientMessage, IsViewable = 2, 33, 2


def display():
    d = x11.XOpenDisplay(None)
    if not d:
        sys.exit("xwin.py: no X display")
    return d


def children(d, w):
    root, parent = Window(), Window()
    kids = ctypes.POINTER(Window)()
    n = ctypes.c_uint()
    if not x11.XQueryTree(d, w, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(kids),
                          ctypes.byref(n)):
        return []
    return [kids[i] for i in range(n.value)]


def find(d, title):
    stack = [x11.XDefaultRootWindow(d)]
    while stack:
        w = stack.pop()
        name = ctypes.c_char_p()
        if x11.XFetchName(d, w, ctypes.byref(name)) and (
                name.value == title.encode() or name.value.startswith(title.encode() + b" - ")):
            attributes = XWindowAttributes()
            x11.XGetWindowAttributes(d, w, ctypes.byref(attributes))
            if attributes.map_state == IsViewable:
                return w
        stack.extend(children(d, w))
    return None


def grab(d, w, x=0, y=0, width=None, height=None):
    """Returns (width, height, bytes RGB) of the window's area."""
    attributes = XWindowAttributes()
    x11.XGetWindowAttributes(d, w, ctypes.byref(attributes))
    width = attributes.width if width is None else width
    height = attributes.height if height is None else height
    image = x11.XGetImage(d, w, x, y, width, height, 0xFFFFFFFF, ZPixmap)
    if not image:
        sys.exit("xwin.py: no picture of window %d" % w)
    im = image.contents
    if im.bits_per_pixel != 32:
        sys.exit("xwin.py: %d bits per pixel, expected 32" % im.bits_per_pixel)
    raw = ctypes.string_at(im.data, im.bytes_per_line * height)
    rgb = bytearray(width * height * 3)
    for row in range(height):
        line = raw[row * im.bytes_per_line:row * im.bytes_per_line + width * 4]
        out = row * width * 3
        rgb[out:out + width * 3:3] = line[2::4]  # little-endian B G R X
        rgb[out + 1:out + width * 3:3] = line[1::4]
        rgb[out + 2:out + width * 3:3] = line[0::4]
    return width, height, bytes(rgb)


def latency(d, w, log_path, count):
    """Presses two keys in turn through XTEST; for each press, the time until the probe's
    interrupt handler had the byte, and until the picture it showed was in the X server."""
    xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                       ctypes.c_ulong]
    x11.XSetInputFocus(d, w, 2, 0)
    x11.XSync(d, 0)
    attributes = XWindowAttributes()
    x11.XGetWindowAttributes(d, w, ctypes.byref(attributes))
    cx, cy = attributes.width // 2, attributes.height // 2
    keys = [(38, 0x1E), (40, 0x20)]  # A and D: X key codes and their make codes
    sent = []
    before = grab(d, w, cx, cy, 1, 1)[2]
    for i in range(count):
        keycode, make = keys[i % 2]
        time.sleep(0.12)
        t0 = time.monotonic_ns() // 1000
        xtst.XTestFakeKeyEvent(d, keycode, 1, 0)
        x11.XFlush(d)
        seen = None
        while time.monotonic_ns() // 1000 - t0 < 1000000:
            now = grab(d, w, cx, cy, 1, 1)[2]
            if now != before:
                seen = time.monotonic_ns() // 1000
                before = now
                break
        xtst.XTestFakeKeyEvent(d, keycode, 0, 0)
        x11.XFlush(d)
        sent.append((t0, make, seen))
    time.sleep(0.3)
    events = [line.split() for line in open(log_path) if line.startswith(("byte", "shown"))]
    key_us, show_us, total_us = [], [], []
    for t0, make, seen in sent:
        handled = next((int(e[2]) for e in events if e[0] == "byte" and int(e[1], 16) == make
                        and int(e[2]) >= t0), None)
        shown = next((int(e[1]) for e in events if e[0] == "shown" and handled is not None
                      and int(e[1]) >= handled), None)
        if handled is None or shown is None or seen is None:
            continue
        key_us.append(handled - t0)
        show_us.append(seen - shown)
        total_us.append(seen - t0)

    def summary(name, values):
        values = sorted(values)
        if not values:
            return "%s: no samples" % name
        return "%s: median %.2f ms, 90%% %.2f ms, max %.2f ms" % (
            name, values[len(values) // 2] / 1000, values[int(len(values) * 0.9)] / 1000,
            values[-1] / 1000)
    print("%d of %d presses measured" % (len(key_us), count))
    print(summary("key sent -> byte in the interrupt handler", key_us))
    print(summary("ShowBuffer copy done -> picture in the X server", show_us))
    print(summary("key sent -> its picture in the X server", total_us))
    return 0


def main(argv):
    if len(argv) < 2:
        sys.exit(__doc__)
    d = display()
    command = argv[1]
    if command == "find":
        deadline = time.monotonic() + (float(argv[3]) if len(argv) > 3 else 30.0)
        while True:
            w = find(d, argv[2])
            if w:
                print(w)
                return 0
            if time.monotonic() > deadline:
                return 1
            time.sleep(0.05)
    if command == "shot":
        width, height, rgb = grab(d, int(argv[2]))
        with open(argv[3], "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (width, height) + rgb)
        return 0
    if command == "title":
        name = ctypes.c_char_p()
        if not x11.XFetchName(d, int(argv[2]), ctypes.byref(name)) or name.value is None:
            return 1
        print(name.value.decode("latin-1"))
        return 0
    if command == "pixel":
        _, _, rgb = grab(d, int(argv[2]), int(argv[3]), int(argv[4]), 1, 1)
        print(rgb.hex().upper())
        return 0
    if command == "close":
        w = int(argv[2])
        event = XEvent()
        event.xclient.type = ClientMessage
        event.xclient.window = w
        event.xclient.message_type = x11.XInternAtom(d, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = x11.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
        x11.XSendEvent(d, w, 0, 0, ctypes.byref(event))
        x11.XSync(d, 0)
        return 0
    if command == "latency":
        return latency(d, int(argv[2]), argv[3], int(argv[4]))
    if command == "unfocus":
        x11.XSetInputFocus(d, 0, 0, 0)  # None, RevertToNone, CurrentTime
        x11.XSync(d, 0)
        return 0
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv))

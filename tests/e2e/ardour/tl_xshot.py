#!/usr/bin/env python3
# Screenshots and input on an X server, for driving a GUI that takes no injected input of its
# own (Ardour): DISPLAY from the environment; libX11 and libXtst through ctypes, PNG by zlib.
#   tl_xshot.py shot OUT.png [X Y W H SCALE]   the screen (or a part, enlarged SCALE times)
#   tl_xshot.py click X Y [COUNT]              COUNT left clicks (2: a double click)
#   tl_xshot.py key KEYSYM[+KEYSYM...]         a key (with keys held: Control_L+s)
#   tl_xshot.py drag X1 Y1 X2 Y2               the left button dragged from X1,Y1 to X2,Y2 in 20 steps
#   tl_xshot.py pixel X Y                      prints the colour at X,Y as "R G B"
import ctypes, ctypes.util, struct, sys, time, zlib
X = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
T = ctypes.cdll.LoadLibrary(ctypes.util.find_library("Xtst"))
X.XOpenDisplay.restype = ctypes.c_void_p
X.XDefaultRootWindow.restype = ctypes.c_ulong
X.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
X.XGetImage.restype = ctypes.c_void_p
X.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
X.XGetPixel.restype = ctypes.c_ulong
X.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
X.XFlush.argtypes = [ctypes.c_void_p]
X.XStringToKeysym.restype = ctypes.c_ulong
X.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
T.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
T.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
T.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
d = X.XOpenDisplay(None)
root = X.XDefaultRootWindow(d)
cmd = sys.argv[1]
if cmd == "shot":
    ox, oy, w, h, k = (list(map(int, sys.argv[3:8])) if len(sys.argv) > 3 else [0, 0, 1600, 1000, 1])
    img = X.XGetImage(d, root, ox, oy, w, h, 0xFFFFFFFF, 2)
    # XImage: width, height, xoffset, format, data pointer, ... bytes_per_line at offset 44
    class XI(ctypes.Structure):
        _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
                    ("data", ctypes.POINTER(ctypes.c_ubyte)), ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                    ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                    ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]
    xi = ctypes.cast(img, ctypes.POINTER(XI)).contents
    raw = ctypes.string_at(xi.data, xi.bytes_per_line * h)
    rows = b"".join(b"\0" + bytes(v for i in range(w * k) for v in (raw[(y//k)*xi.bytes_per_line+4*(i//k)+2], raw[(y//k)*xi.bytes_per_line+4*(i//k)+1], raw[(y//k)*xi.bytes_per_line+4*(i//k)])) for y in range(h * k))
    w, h = w * k, h * k
    def chunk(t, b): return struct.pack(">I", len(b)) + t + b + struct.pack(">I", zlib.crc32(t + b) & 0xffffffff)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) + chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b"")
    open(sys.argv[2], "wb").write(png)
elif cmd == "click":
    x, y = int(sys.argv[2]), int(sys.argv[3]); n = int(sys.argv[4]) if len(sys.argv) > 4 else 1
    T.XTestFakeMotionEvent(d, -1, x, y, 0); X.XFlush(d); time.sleep(0.1)
    for _ in range(n):
        T.XTestFakeButtonEvent(d, 1, 1, 0); T.XTestFakeButtonEvent(d, 1, 0, 0); X.XFlush(d); time.sleep(0.05)
elif cmd == "key":
    codes = [X.XKeysymToKeycode(d, X.XStringToKeysym(k.encode())) for k in sys.argv[2].split("+")]
    for c in codes: T.XTestFakeKeyEvent(d, c, 1, 0)
    X.XFlush(d); time.sleep(0.05)
    for c in reversed(codes): T.XTestFakeKeyEvent(d, c, 0, 0)
    X.XFlush(d)
elif cmd == "pixel":
    img = X.XGetImage(d, root, int(sys.argv[2]), int(sys.argv[3]), 1, 1, 0xFFFFFFFF, 2)
    v = X.XGetPixel(img, 0, 0)
    print((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF)
elif cmd == "drag":
    x1, y1, x2, y2 = map(int, sys.argv[2:6])
    T.XTestFakeMotionEvent(d, -1, x1, y1, 0); X.XFlush(d); time.sleep(0.1)
    T.XTestFakeButtonEvent(d, 1, 1, 0); X.XFlush(d); time.sleep(0.1)
    for i in range(1, 21):
        T.XTestFakeMotionEvent(d, -1, x1 + (x2 - x1) * i // 20, y1 + (y2 - y1) * i // 20, 0); X.XFlush(d); time.sleep(0.05)
    T.XTestFakeButtonEvent(d, 1, 0, 0); X.XFlush(d)
X.XFlush(d)

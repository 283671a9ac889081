#!/usr/bin/python3
"""Draws Vigilor's icon and wiring picture: draw_resources.py OUTDIR -> vigilor.ico, wiring.bmp"""

import os
import struct
import sys

FONT = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"


def load_pillow():
    try:
        from PIL import Image, ImageDraw, ImageFont
    except ImportError:
        # A python3 from pyenv or a venv does not see Debian's python3-pil: retry once with the
        # system interpreter before giving up.
        system = "/usr/bin/python3"
        if (not os.environ.get("VIGILOR_DRAW_REEXEC") and os.path.exists(system)
                and os.path.realpath(sys.executable) != os.path.realpath(system)):
            os.environ["VIGILOR_DRAW_REEXEC"] = "1"
            os.execv(system, [system, os.path.abspath(__file__)] + sys.argv[1:])
        sys.exit("draw_resources.py: Pillow is missing (apt-get install python3-pil)")
    if not os.path.isfile(FONT):
        sys.exit("draw_resources.py: font %s is missing (apt-get install fonts-wqy-microhei)"
                 % FONT)
    try:
        ImageFont.truetype(FONT, 12)
    except (OSError, ImportError) as e:
        sys.exit("draw_resources.py: cannot load %s: %s" % (FONT, e))
    return Image, ImageDraw, ImageFont


Image, ImageDraw, ImageFont = None, None, None
_fonts = {}


def font(size):
    if size not in _fonts:
        _fonts[size] = ImageFont.truetype(FONT, size)
    return _fonts[size]


# Colours shared by both pictures.
BG = (250, 250, 246)
INK = (34, 38, 46)
GREY = (120, 126, 136)
LIGHT = (206, 210, 216)
PCB = (36, 122, 74)
PCB_EDGE = (18, 74, 42)
GOLD = (214, 170, 64)
BLUE = (30, 96, 220)
RED = (214, 38, 38)
WHITE = (246, 246, 246)


def darker(c, f=0.55):
    return tuple(int(v * f) for v in c)


# --------------------------------------------------------------------------------------------
# Icon 130: a dog's head over a small green board, with a red reset spark. Drawn 8x larger
# and scaled down; the outline stays binary (AND mask), the inside keeps its smoothing.

def draw_icon_rgba():
    S = 8
    big = Image.new("RGBA", (32 * S, 32 * S), (0, 0, 0, 0))
    d = ImageDraw.Draw(big)

    def box(x0, y0, x1, y1):
        return [x0 * S, y0 * S, x1 * S, y1 * S]

    # Board with pins along the bottom.
    for i in range(6):
        x = 6.5 + i * 3.6
        d.rectangle(box(x, 28, x + 1.6, 31.4), fill=GOLD + (255,),
                    outline=darker(GOLD) + (255,), width=4)
    d.rounded_rectangle(box(2, 19, 30, 29), radius=2 * S, fill=PCB + (255,),
                        outline=PCB_EDGE + (255,), width=S)
    d.rectangle(box(21, 22, 27, 27), fill=(40, 40, 44, 255))
    d.line(box(4, 26.5, 9, 26.5), fill=GOLD + (255,), width=S)

    # Ears, head, muzzle, face.
    tan, brown, cream = (214, 150, 84), (110, 62, 30), (246, 226, 190)
    d.ellipse(box(2.5, 5, 9.5, 18), fill=brown + (255,), outline=INK + (255,), width=S)
    d.ellipse(box(18.5, 5, 25.5, 18), fill=brown + (255,), outline=INK + (255,), width=S)
    d.ellipse(box(6, 2.5, 22, 19), fill=tan + (255,), outline=INK + (255,), width=S)
    d.ellipse(box(9, 11, 19, 19.5), fill=cream + (255,), outline=darker(tan, 0.7) + (255,),
              width=S // 2)
    d.ellipse(box(11.8, 11.6, 16.2, 14.6), fill=INK + (255,))
    d.ellipse(box(9.3, 7.5, 12.1, 10.3), fill=INK + (255,))
    d.ellipse(box(15.9, 7.5, 18.7, 10.3), fill=INK + (255,))
    d.ellipse(box(10.2, 7.9, 11.2, 8.9), fill=(255, 255, 255, 255))
    d.ellipse(box(16.8, 7.9, 17.8, 8.9), fill=(255, 255, 255, 255))
    d.line(box(14, 14.6, 14, 16.4), fill=INK + (255,), width=S // 2)

    # The reset spark.
    bolt = [(26.5, 0.5), (21.5, 9), (25, 9), (22.5, 16.5), (30.5, 6.5), (26.8, 6.5), (29.5, 0.5)]
    d.polygon([(x * S, y * S) for x, y in bolt], fill=RED + (255,), outline=darker(RED) + (255,))
    for a, b in zip(bolt, bolt[1:] + bolt[:1]):
        d.line([a[0] * S, a[1] * S, b[0] * S, b[1] * S], fill=darker(RED) + (255,), width=S)

    return big.resize((32, 32), Image.LANCZOS)


def ico_bytes(rgba):
    """One 32x32 entry: BITMAPINFOHEADER, 24-bit XOR rows bottom-up, then the 1-bit AND mask."""
    w, h = rgba.size
    px = rgba.load()
    xor = bytearray()
    mask = bytearray()
    for y in range(h - 1, -1, -1):
        bits = 0
        row_mask = bytearray()
        for x in range(w):
            r, g, b, a = px[x, y]
            if a >= 128:
                # Pillow scales RGBA premultiplied and hands back straight colour, so a rim pixel
                # keeps the outline's colour instead of fading to black.
                xor += bytes((b, g, r))
            else:
                xor += b"\0\0\0"
                bits |= 0x80 >> (x % 8)
            if x % 8 == 7:
                row_mask.append(bits)
                bits = 0
        xor += b"\0" * (-len(xor) % 4)
        row_mask += b"\0" * (-len(row_mask) % 4)
        mask += row_mask
    header = struct.pack("<IiiHHIIiiII", 40, w, 2 * h, 1, 24, 0, len(xor) + len(mask), 0, 0, 0, 0)
    image = header + bytes(xor) + bytes(mask)
    icondir = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, 24, len(image), 6 + 16)
    return icondir + entry + image


# --------------------------------------------------------------------------------------------
# Bitmap 131: where the leads go on the motherboard's front-panel header, for the two-relay
# board (top) and the USB board (bottom).

W, H = 353, 483
PITCH = 24            # header pin pitch in the drawing, both ways
PIN_LABELS = {        # the usual 10-pin front-panel layout, pin 10 is the key (no pin)
    1: "HDD+", 3: "HDD-", 5: "RST-", 7: "RST+", 9: "+5V",
    2: "PLED+", 4: "PLED-", 6: "PWR_ON+", 8: "PWR_ON-", 10: "NC",
}


def text(d, xy, s, size, fill=INK, anchor="la", bold=False):
    d.text(xy, s, font=font(size), fill=fill, anchor=anchor)
    if bold:
        d.text((xy[0] + 1, xy[1]), s, font=font(size), fill=fill, anchor=anchor)


def wire(d, points, colour):
    """A lead: a thick cable with a dark rim so the white one shows on the light background."""
    rim = (96, 100, 108) if colour == WHITE else darker(colour)
    d.line(points, fill=rim, width=7, joint="curve")
    d.line(points, fill=colour, width=5, joint="curve")


def pin_xy(x_odd, y_top, n):
    return (x_odd + (PITCH if n % 2 == 0 else 0), y_top + (n - 1) // 2 * PITCH)


def draw_header(d, x_odd, y_top, plugs):
    """The header: odd pins in the left column, 1 and 2 at the top. plugs: {colour: (pin, pin)}."""
    x_even = x_odd + PITCH
    d.rounded_rectangle([x_odd - 13, y_top - 13, x_even + 13, y_top + 4 * PITCH + 13], radius=3,
                        fill=(58, 62, 70), outline=INK)
    for colour, (a, b) in plugs.items():
        xa, ya = pin_xy(x_odd, y_top, a)
        _, yb = pin_xy(x_odd, y_top, b)
        d.rectangle([xa - 9, ya - 10, xa + 9, yb + 10], fill=colour,
                    outline=(96, 100, 108) if colour == WHITE else darker(colour))
    for n in range(1, 11):
        x, y = pin_xy(x_odd, y_top, n)
        if n == 10:
            d.rectangle([x - 4, y - 4, x + 4, y + 4], outline=GREY)
        else:
            d.rectangle([x - 4, y - 4, x + 4, y + 4], fill=GOLD, outline=darker(GOLD))
        if n % 2:
            text(d, (x_odd - 17, y), str(n), 11, anchor="rm", bold=True)
            text(d, (x_odd - 33, y), PIN_LABELS[n], 11, fill=(70, 74, 84), anchor="rm")
        else:
            text(d, (x_even + 17, y), str(n), 11, anchor="lm", bold=True)
            text(d, (x_even + 33, y), PIN_LABELS[n], 11, fill=(70, 74, 84), anchor="lm")


def draw_terminal(d, x, y):
    """A two-pole screw terminal on the board's right edge, lead leaving at (x + 12, y)."""
    d.rectangle([x, y - 9, x + 12, y + 9], fill=(70, 150, 210), outline=darker((70, 150, 210)))
    for dy in (-4, 4):
        d.ellipse([x + 3, y + dy - 3, x + 9, y + dy + 3], fill=LIGHT, outline=GREY)


def draw_board(d, x0, y0, x1, y1):
    d.rounded_rectangle([x0, y0, x1, y1], radius=5, fill=PCB, outline=PCB_EDGE, width=2)
    for cx, cy in ((x0 + 5, y0 + 5), (x1 - 5, y0 + 5), (x0 + 5, y1 - 5), (x1 - 5, y1 - 5)):
        d.ellipse([cx - 2, cy - 2, cx + 2, cy + 2], fill=BG, outline=PCB_EDGE)


def draw_chip(d, x0, y0, x1, y1, legs):
    for i in range(legs):
        x = x0 + 4 + i * (x1 - x0 - 8) / max(1, legs - 1)
        d.line([x, y0 - 3, x, y1 + 3], fill=(190, 192, 196), width=2)
    d.rectangle([x0, y0, x1, y1], fill=(32, 34, 38))
    d.ellipse([x0 + 2, y0 + 2, x0 + 5, y0 + 5], fill=(80, 84, 90))


def draw_relay(d, x0, y0, name):
    d.rectangle([x0, y0, x0 + 34, y0 + 22], fill=(28, 30, 34), outline=(90, 94, 100))
    text(d, (x0 + 17, y0 + 11), name, 10, fill=(235, 235, 235), anchor="mm")


SEGMENTS = {"0": "abcdef", "1": "bc", "2": "abged", "3": "abgcd", "4": "fgbc", "5": "afgcd",
            "6": "afgedc", "7": "abc", "8": "abcdefg", "9": "abcdfg"}


def draw_digit(d, x, y, ch, on=(255, 60, 40), off=(70, 24, 20)):
    w, h = 7, 12
    segs = {"a": [x + 1, y, x + w - 1, y + 1], "g": [x + 1, y + h // 2, x + w - 1, y + h // 2 + 1],
            "d": [x + 1, y + h, x + w - 1, y + h + 1], "f": [x, y + 1, x + 1, y + h // 2],
            "b": [x + w - 1, y + 1, x + w, y + h // 2], "e": [x, y + h // 2 + 1, x + 1, y + h],
            "c": [x + w - 1, y + h // 2 + 1, x + w, y + h]}
    for name, r in segs.items():
        d.rectangle(r, fill=on if name in SEGMENTS[ch] else off)


def draw_section(d, top, usb):
    """One half of the picture: caption, board, leads and header."""
    x_odd = 232
    y_pin1 = top + 40

    def gap(a, b):  # a lead leaves its plug between the plug's two pins
        return (pin_xy(x_odd, y_pin1, a)[1] + pin_xy(x_odd, y_pin1, b)[1]) // 2

    y_hdd, y_rst = gap(1, 3), gap(5, 7)
    y_pwr_board = y_rst + PITCH
    y_loop = y_pin1 + 4 * PITCH + 24
    bx0, bx1, by0, by1 = 14, 112, y_pin1 - 8, y_pin1 + 4 * PITCH + 6

    text(d, (10, top + 2), "USB看门狗" if usb else "双继电器看门狗", 15, bold=True)
    text(d, (x_odd + PITCH // 2, top + 4), "主板前置面板插针", 12, fill=(70, 74, 84), anchor="ma")

    draw_board(d, bx0, by0, bx1, by1)
    if usb:
        # USB plug on the left, four-digit display, buzzer and controller.
        d.rectangle([bx0 - 10, y_rst - 24, bx0 + 10, y_rst - 4], fill=(186, 190, 196), outline=GREY)
        d.rectangle([bx0 - 7, y_rst - 18, bx0 + 2, y_rst - 10], fill=(70, 74, 84))
        d.rectangle([bx0 + 20, by0 + 12, bx0 + 74, by0 + 32], fill=(24, 24, 28),
                    outline=(90, 94, 100))
        for i, ch in enumerate("1230"):
            draw_digit(d, bx0 + 24 + i * 12 + (2 if i > 1 else 0), by0 + 16, ch)
        d.rectangle([bx0 + 46, by0 + 20, bx0 + 47, by0 + 21], fill=(255, 60, 40))
        d.rectangle([bx0 + 46, by0 + 26, bx0 + 47, by0 + 27], fill=(255, 60, 40))
        d.ellipse([bx0 + 10, by1 - 34, bx0 + 34, by1 - 10], fill=(28, 30, 34),
                  outline=(90, 94, 100))
        d.ellipse([bx0 + 19, by1 - 25, bx0 + 25, by1 - 19], fill=(90, 94, 100))
        draw_chip(d, bx0 + 46, by1 - 48, bx0 + 76, by1 - 30, 5)
    else:
        # Two relays, one for reset and one for power, a controller and a status LED.
        draw_relay(d, bx0 + 44, y_rst - 34, "RST")
        draw_relay(d, bx0 + 44, y_rst + 2, "PWR")
        draw_chip(d, bx0 + 10, by0 + 14, bx0 + 36, by0 + 30, 4)
        d.ellipse([bx0 + 14, by1 - 20, bx0 + 22, by1 - 12], fill=(255, 90, 60), outline=darker(RED))

    # Leads: white to the HDD LED pins, blue to reset, red round the header to the power pins.
    plugs = {BLUE: (5, 7), RED: (6, 8)}
    runs = [(BLUE, [(bx1 + 10, y_rst), (x_odd - 9, y_rst)]),
            (RED, [(bx1 + 10, y_pwr_board), (150, y_pwr_board), (150, y_loop), (345, y_loop),
                   (345, y_rst), (x_odd + PITCH + 9, y_rst)])]
    if usb:
        plugs[WHITE] = (1, 3)
        runs.append((WHITE, [(bx1 + 10, y_hdd), (x_odd - 9, y_hdd)]))
    for colour, points in runs:
        wire(d, points, colour)
        draw_terminal(d, bx1 - 2, points[0][1])
    draw_header(d, x_odd, y_pin1, plugs)

    if not usb:
        text(d, (bx0, by1 + 6), "引线无正负极之分", 12, fill=(70, 74, 84))


def draw_wiring():
    img = Image.new("RGB", (W, H), BG)
    d = ImageDraw.Draw(img)
    text(d, (W // 2, 6), "接线说明", 20, anchor="ma", bold=True)
    d.line([10, 33, W - 11, 33], fill=LIGHT, width=1)

    draw_section(d, 38, usb=False)
    for x in range(10, W - 10, 6):
        d.line([x, 216, x + 2, 216], fill=LIGHT)
    draw_section(d, 222, usb=True)

    # Legend.
    y0 = 404
    d.rounded_rectangle([8, y0, W - 9, H - 8], radius=4, fill=(255, 255, 255), outline=LIGHT)
    lines = [(BLUE, "蓝线：复位 (RST / RESET)"), (RED, "红线：电源开关 (PWR_ON / PWR_BTN)"),
             (WHITE, "白线：硬盘灯 (HDD LED)，仅USB看门狗")]
    for i, (colour, s) in enumerate(lines):
        y = y0 + 16 + i * 22
        wire(d, [(20, y), (50, y)], colour)
        text(d, (60, y), s, 13, anchor="lm")
    return img


def main():
    global Image, ImageDraw, ImageFont
    if len(sys.argv) != 2:
        sys.exit("usage: draw_resources.py OUTDIR")
    Image, ImageDraw, ImageFont = load_pillow()
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "vigilor.ico"), "wb") as f:
        f.write(ico_bytes(draw_icon_rgba()))
    draw_wiring().save(os.path.join(out, "wiring.bmp"), format="BMP")


if __name__ == "__main__":
    main()

"""Editor background, tab icons, tuner and channel icons, logo and app icon."""

from . import common as C
from .parts import BLACK, WHITE, RED, GREEN
from .strokefont import draw_text
from .svg import Doc, polar, polyline_d, arc_points

ICON_ON = WHITE
ICON_OFF = "#5c5c60"
LED_ON = {"PED": "#2ae07a", "AMP": "#ff2a3c", "CAB": "#ff2a3c", "SFX": "#d366ac"}
LED_OFF = "#3a3a3e"


def editor_bg():
    d = Doc(1488, 1080, C.SCALE)
    d.rect(0, 0, 992, 720, fill="#0d0d0e")
    bar = d.linear([(0.0, "#1f1f22"), (1.0, "#141416")])
    d.rect(0, 0, 992, 144, fill=bar)
    d.line(0, 0.5, 992, 0.5, WHITE, 1.0, opacity=0.06)
    d.line(0, 143.5, 992, 143.5, BLACK, 1.0, opacity=0.8)
    d.line(0, 144.5, 992, 144.5, WHITE, 1.0, opacity=0.04)
    below = d.linear([(0.0, "#121214"), (1.0, "#0a0a0b")])
    d.rect(0, 145, 992, 575, fill=below)
    for x, y, w, h in ((36, 22, 228, 116), (828, 22, 128, 116), (320, 14, 352, 66)):
        d.rect(x, y, w, h, 14, fill=BLACK, opacity=0.2)
        d.rect(x + 0.5, y + 0.5, w - 1, h - 1, 13.5, stroke=WHITE, sw=1.0, opacity=0.04)
    return d


def _icon_doc(w):
    return Doc(int(w * C.SCALE), int(32 * C.SCALE), C.SCALE)


def _led(d, x, y, on, key):
    d.circle(x, y, 1.9, fill=LED_ON[key] if on else LED_OFF)


def ped_icon(on):
    d = _icon_doc(48)
    c = ICON_ON if on else ICON_OFF
    d.rect(14, 3, 20, 26, 3, stroke=c, sw=1.8)
    d.circle(19.5, 9, 2.4, stroke=c, sw=1.4)
    d.circle(28.5, 9, 2.4, stroke=c, sw=1.4)
    _led(d, 24, 15.5, on, "PED")
    d.circle(24, 22.5, 3.4, stroke=c, sw=1.6)
    return d


def amp_icon(on):
    d = _icon_doc(64)
    c = ICON_ON if on else ICON_OFF
    d.path(polyline_d([(25, 8), (25, 4.5), (39, 4.5), (39, 8)]), stroke=c, sw=1.6)
    d.rect(9, 8, 46, 20, 3, stroke=c, sw=1.8)
    d.line(9, 19, 55, 19, c, 1.2)
    for k in range(5):
        d.circle(16 + 6 * k, 23.5, 1.3, fill=c)
    _led(d, 48, 23.5, on, "AMP")
    return d


def cab_icon(on):
    d = _icon_doc(48)
    c = ICON_ON if on else ICON_OFF
    d.rect(11, 3, 26, 26, 3, stroke=c, sw=1.8)
    d.circle(24, 16, 8.5, stroke=c, sw=1.6)
    d.circle(24, 16, 3.2, stroke=c, sw=1.3)
    _led(d, 33, 7, on, "CAB")
    return d


def sfx_icon(on):
    d = _icon_doc(64)
    c = ICON_ON if on else ICON_OFF
    d.rect(8, 4, 48, 24, 2.5, stroke=c, sw=1.8)
    for y in (12, 20):
        d.line(8, y, 56, y, c, 1.2)
    for y in (8, 16, 24):
        d.circle(12, y, 1.0, fill=c)
        d.circle(52, y, 1.0, fill=c)
        for j in range(3):
            d.circle(24 + 7 * j, y, 1.2, fill=c)
        _led(d, 45, y, on, "SFX")
    return d


def tuner_icon():
    d = Doc(60, 60)
    prongs = [(22, 5), (22, 30)] + arc_points(30, 30, 8, 8, 180, 0, 12)[1:] + [(38, 5)]
    d.path(polyline_d(prongs), stroke=WHITE, sw=5.0)
    d.line(30, 38, 30, 55, WHITE, 5.5)
    return d


def channel_icon(num, name, colour):
    d = Doc(120, 60, C.SCALE)
    g = d.linear([(0.0, "#3a3a3e"), (1.0, "#262629")])
    d.rect(1, 1, 78, 38, 12, fill=g, stroke="#0a0a0a", sw=1.0)
    d.rect(2, 2, 76, 36, 11, stroke=WHITE, sw=0.8, opacity=0.08)
    d.circle(15, 20, 6, fill=colour, opacity=0.25)
    d.circle(15, 20, 3.4, fill=colour)
    draw_text(d, "CH " + num, 48, 20, 10, WHITE, "middle", weight=1.4, tracking=0.6)
    draw_text(d, name, 48, 32, 5.5, "#b4b4b8", "middle", tracking=1.2, max_width=50)
    return d


def _mark(d, cx, cy, r):
    """Brand mark: the master knob drawn large, red value arc."""
    track = [polar(cx, cy, r, -135 + 270 * i / 60.0) for i in range(61)]
    d.path(polyline_d(track), stroke="#5a5a5a", sw=r * 0.1)
    val = [polar(cx, cy, r, -135 + 200 * i / 45.0) for i in range(46)]
    d.path(polyline_d(val), stroke=RED, sw=r * 0.1)
    body = d.radial([(0.0, "#4c4c50"), (0.8, "#383838"), (1.0, "#242426")])
    d.circle(cx, cy, r * 0.72, fill=body, stroke=BLACK, sw=r * 0.04, opacity=None)
    px, py = polar(cx, cy, r * 0.5, 65)
    d.circle(px, py, r * 0.08, fill=WHITE)


def logo():
    d = Doc(1024, 256)
    _mark(d, 128, 128, 84)
    draw_text(d, "VYXALOR", 250, 160, 64, "#e3e3e3", "start", tracking=3.0, weight=1.6)
    return d


def app_icon():
    d = Doc(512, 512)
    g = d.linear([(0.0, "#2a2a2e"), (1.0, "#0c0c0e")])
    d.rect(16, 16, 480, 480, 96, fill=g, stroke="#000000", sw=2)
    d.rect(20, 20, 472, 472, 92, stroke=WHITE, sw=2, opacity=0.07)
    _mark(d, 256, 232, 150)
    draw_text(d, "VYXQOR", 256, 448, 38, "#e3e3e3", "middle", tracking=6.0, weight=1.6)
    return d


def images():
    return {
        "JUX_Z0_BG": editor_bg(),
        "JUX_ICON_PED_OFF": ped_icon(False),
        "JUX_ICON_PED_ON": ped_icon(True),
        "JUX_ICON_AMP_OFF": amp_icon(False),
        "JUX_ICON_AMP_ON": amp_icon(True),
        "JUX_ICON_CAB_OFF": cab_icon(False),
        "JUX_ICON_CAB_ON": cab_icon(True),
        "JUX_ICON_SFX_OFF": sfx_icon(False),
        "JUX_ICON_SFX_ON": sfx_icon(True),
        "TUNER_ICON": tuner_icon(),
        "QOR_CH1_Icon": channel_icon("1", "CLEAN", GREEN),
        "QOR_CH2_Icon": channel_icon("2", "CRUNCH", RED),
        "Vyxalor_logo_license": logo(),
        "VYXQOR_ICON": app_icon(),
    }


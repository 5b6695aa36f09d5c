"""Effects rack: DUD delay, VAV reverb and DD chorus units and their parts."""

from . import common as C
from .parts import (BLACK, WHITE, RED, GREEN, PINK, knob, dots, led_socket, led_lit, mini_toggle,
                    screw, glow, jewel, nut, bat_lever, toggle_plate, ring_button)
from .strokefont import draw_text

LABEL = "#c8c8cc"
DIM = "#7a7a7e"
RED_LIT = "#ff2a3c"
GREEN_LIT = "#2ae07a"

DELAY = {"box": (16, 66, 960, 130), "face": ("#2e2e33", "#1d1d20"), "accent": RED,
         "name": ("DUD", "DELAY", 142)}
REVERB = {"box": (16, 204, 960, 156), "face": ("#262d33", "#161b20"), "accent": PINK,
          "name": ("VAV", "REVERB", 290)}
CHORUS = {"box": (16, 368, 960, 144), "face": ("#232e28", "#141c18"), "accent": GREEN,
          "name": ("DD", "CHORUS", 450)}

DELAY_KNOBS = [("TIME", 400), ("FEEDBACK", 480), ("DEPTH", 608), ("MIX", 736), ("LEVEL", 816)]
REVERB_KNOBS = [("PREDELAY", 280), ("DECAY", 376), ("TAIL", 472), ("HPF", 568), ("LPF", 664), ("MIX", 760)]
CHORUS_KNOBS = [("RATE", 360), ("DEPTH", 488), ("MIX", 616)]

DELAY_POWER = (888, 96, 64, 64)
SYNC = (312, 87, 80, 80)
MOD_MODE = (560, 96, 32, 64)
STEREO = (688, 96, 32, 64)
REVERB_POWER = (848, 225, 96, 112)
CHORUS_POWER = (792, 416, 64, 64)
PRE_POST = (704, 416, 64, 64)

DELAY_PLATE = ("#151517", "#45454a")

DLY_KNOB = {"body": ("#323236", "#1c1c1e", "#070707"), "knurl": "#020202", "knurl_count": 40,
            "cap": ("#2a2a2e", "#18181a", "#0c0c0e"), "cap_ratio": 0.7, "accent_ring": "#8a1020",
            "pointer": WHITE, "pointer_in": 0.3, "pointer_out": 0.9, "pointer_w": 0.085}
REV_KNOB = {"body": ("#3c3c44", "#25252b", "#0c0c0e"), "cap": ("#4c4c56", "#2e2e36", "#18181c"),
            "cap_ratio": 0.74, "cap_rings": True,
            "pointer": "#e07ab8", "pointer_in": 0.3, "pointer_out": 0.9, "pointer_w": 0.1}
CHO_KNOB = {"skirt": ("#26262a", "#101012"), "body": ("#56565c", "#36363c", "#18181c"),
            "cap": ("#9a9aa0", "#6a6a70", "#3a3a3e"), "cap_ratio": 0.6,
            "pointer": "#3ae88a", "pointer_in": 0.0, "pointer_out": 1.38, "pointer_w": 0.085}
ALT_DLY_KNOB = {"body": ("#d8d8dc", "#a0a0a4", "#4c4c50"), "knurl": "#5a5a5e", "knurl_count": 48,
                "cap": ("#ececee", "#c0c0c4", "#8c8c90"), "cap_ratio": 0.72, "cap_rings": True,
                "pointer": "#141414", "pointer_in": 0.3, "pointer_out": 0.9, "pointer_w": 0.09}


def _rails(d):
    for x in (4, 962):
        g = d.linear([(0.0, "#3a3a3e"), (0.5, "#2a2a2e"), (1.0, "#1a1a1c")], x2=1, y2=0)
        d.rect(x, 0, 26, 576, 2, fill=g, stroke="#050505", sw=1.0)
        y = 6.0
        while y < 572:
            d.rect(x + 8, y, 10, 6, 2, fill="#050506")
            y += 16.0


def _blank_panel(d, x, y, w, h):
    g = d.linear([(0.0, "#262629"), (1.0, "#19191b")])
    d.rect(x, y, w, h, 4, fill=g, stroke="#050505", sw=1.2)
    C.highlight_edge(d, x, y, w, h, 4, 0.07)
    slot_y = y + h / 2.0 - 8
    sx = x + 72.0
    while sx + 40 <= x + w - 72:
        for k in (0, 12):
            d.rect(sx, slot_y + k, 40, 4, 2, fill="#070708")
        sx += 56.0
    for ex in (x + 14, x + w - 14):
        screw(d, ex, y + h / 2.0, 3.4)


def _unit(d, u):
    x, y, w, h = u["box"]
    d.rect(x + 2, y + 4, w, h, 5, fill=BLACK, opacity=0.45)
    g = d.linear([(0.0, u["face"][0]), (1.0, u["face"][1])])
    d.rect(x, y, w, h, 5, fill=g, stroke="#050505", sw=1.2)
    C.highlight_edge(d, x, y, w, h, 5, 0.08)
    for ex in (x, x + w - 24):
        d.rect(ex, y, 24, h, 5, fill=BLACK, opacity=0.18)
        screw(d, ex + 12, y + 16, 3.4)
        screw(d, ex + 12, y + h - 16, 3.4)
    d.line(x + 40, y + 7, x + w - 40, y + 7, u["accent"], 1.4, opacity=0.85)
    big, small, base = u["name"]
    draw_text(d, big, 57, base + 1.5, 30, BLACK, "start", tracking=2.0, weight=2.0, opacity=0.5)
    draw_text(d, big, 56, base, 30, "#ececec", "start", tracking=2.0, weight=2.0)
    draw_text(d, small, 57, base + 20, 8, u["accent"], "start", tracking=4.5, weight=1.2)


def _knob_row(d, knobs, y, arc=144.0, label_colour=LABEL):
    for label, x in knobs:
        cx, cy = x + 32, y + 32
        dots(d, cx, cy, 30.5, label_colour, 1.1, a0=-arc, a1=arc)
        draw_text(d, label, cx, y + 78, 6.5, label_colour, "middle", tracking=1.0, max_width=76)


def sync_button(d, x, y, lit):
    cx, cy = x + 42.8, y + 47.2
    if lit:
        draw_text(d, "SYNC", cx, y + 17, 7, WHITE, "middle", tracking=1.2)
        led_lit(d, cx, cy, 10, RED_LIT, 21.5, glow=0.6)
    else:
        draw_text(d, "SYNC", cx, y + 17, 7, DIM, "middle", tracking=1.2)
        bez = d.radial([(0.0, "#3a3a3e"), (0.8, "#26262a"), (1.0, "#0e0e10")])
        d.circle(cx, cy, 16.5, fill=bez, stroke="#050505", sw=1.0)
        led_socket(d, cx, cy, 10, ("#3e0a10", "#160306"))


def reverb_power(d, x, y, on):
    cx = x + 48
    if on:
        glow(d, cx, y + 18, 17.5, "#ff3a8c", 0.6)
    jewel(d, cx, y + 18, 9, on, colour="#ff3a8c", dark=("#3e0a24", "#14030c"))
    toggle_plate(d, x + 10, y + 40, 76, 70, "#121417", "#4a4a52", 8)
    nut(d, cx, y + 75, 9)
    bat_lever(d, cx, y + 75, 0, -1 if on else 1, 23)


def pre_post(d, x, y, post):
    cx, cy = x + 31.7, y + 33.3
    draw_text(d, "POST" if post else "PRE", cx, y + 15, 7, WHITE, "middle", tracking=1.2)
    bez = d.radial([(0.0, "#5c5c60"), (0.7, "#3a3a3e"), (1.0, "#121214")])
    d.circle(cx, cy, 12.4, fill=bez, stroke="#070707", sw=0.9)
    if post:
        glow(d, cx, cy, 12.4, GREEN_LIT, 0.5)
        lens = d.radial([(0.0, "#f0fff6"), (0.45, GREEN_LIT), (1.0, "#0e9a4a")], fx=0.42, fy=0.4)
        d.circle(cx, cy, 8.5, fill=lens, stroke="#050505", sw=0.8)
        d.circle(cx - 2.6, cy - 2.8, 2.2, fill=WHITE, opacity=0.55)
    else:
        lens = d.radial([(0.0, "#c08a2a"), (0.6, "#8a5a12"), (1.0, "#3a2406")], fx=0.42, fy=0.4)
        d.circle(cx, cy, 8.5, fill=lens, stroke="#050505", sw=0.8)
        d.circle(cx - 2.6, cy - 2.8, 2.2, fill=WHITE, opacity=0.3)


def rack_bg():
    d = C.panel_doc()
    d.rect(0, 0, 992, 576, fill="#0a0a0b")
    _rails(d)
    _blank_panel(d, 16, 10, 960, 48)
    _blank_panel(d, 16, 520, 960, 48)
    for u in (DELAY, REVERB, CHORUS):
        _unit(d, u)
    # delay
    _knob_row(d, DELAY_KNOBS[:1], 96, arc=135.0)
    _knob_row(d, DELAY_KNOBS[1:], 96)
    sync_button(d, SYNC[0], SYNC[1], False)
    for (x, y, w, h), up, down in ((MOD_MODE, "CHO", "VIB"), (STEREO, "STEREO", "MONO")):
        mini_toggle(d, x, y, w, h, "down", DELAY_PLATE)
        draw_text(d, up, x + w / 2.0, y - 6, 5.5, LABEL, "middle", tracking=0.8)
        draw_text(d, down, x + w / 2.0, y + 78, 5.5, LABEL, "middle", tracking=0.8)
    x, y, w, h = DELAY_POWER
    ring_button(d, x + 32, y + 32, 22, False, RED_LIT, "#2a0c10")
    draw_text(d, "POWER", x + w / 2.0, y + 78, 6.5, LABEL, "middle", tracking=1.0)
    # reverb
    _knob_row(d, REVERB_KNOBS, 256)
    x, y, w, h = REVERB_POWER
    reverb_power(d, x, y, False)
    draw_text(d, "POWER", x + 48, y + h + 13, 6.5, LABEL, "middle", tracking=1.0)
    # chorus
    _knob_row(d, CHORUS_KNOBS, 416)
    x, y, w, h = CHORUS_POWER
    ring_button(d, x + 32, y + 32, 22, False, GREEN_LIT, "#0c2a18")
    draw_text(d, "POWER", x + w / 2.0, y + 78, 6.5, LABEL, "middle", tracking=1.0)
    x, y, w, h = PRE_POST
    d.rect(x + 4, y + 2, w - 8, h - 4, 8, fill=BLACK, opacity=0.18)
    return d


def empty_rack_bg():
    d = C.panel_doc()
    d.rect(0, 0, 992, 576, fill="#0a0a0b")
    _rails(d)
    for y, h in ((10, 48), (66, 130), (204, 156), (368, 144), (520, 48)):
        _blank_panel(d, 16, y, 960, h)
    draw_text(d, "VYXQOR", 496, 306, 22, BLACK, "middle", tracking=6.0, weight=1.6, opacity=0.5)
    draw_text(d, "VYXQOR", 496, 304.5, 22, "#4a4a4e", "middle", tracking=6.0, weight=1.6)
    return d


def knob_doc(style):
    d = C.piece_doc(64, 64)
    knob(d, 32, 32, 27, style)
    return d


def power_doc(colour, dark):
    d = C.piece_doc(64, 64)
    ring_button(d, 32, 32, 22, True, colour, dark)
    return d


def toggle_doc(direction):
    d = C.piece_doc(32, 64)
    mini_toggle(d, 0, 0, 32, 64, direction, DELAY_PLATE)
    return d


def sync_doc():
    d = C.piece_doc(80, 80)
    sync_button(d, 0, 0, True)
    return d


def reverb_power_doc():
    d = C.piece_doc(96, 112)
    reverb_power(d, 0, 0, True)
    return d


def pre_post_doc(post):
    d = C.piece_doc(64, 64)
    pre_post(d, 0, 0, post)
    return d


def images():
    return {
        "QOR_RACK_BG": rack_bg(),
        "JUX_RACK_BG": empty_rack_bg(),
        "QOR_RACK_DLY_KNOB": knob_doc(DLY_KNOB),
        "QOR_RACK_REV_KNOB": knob_doc(REV_KNOB),
        "QOR_RACK_CHO_KNOB": knob_doc(CHO_KNOB),
        "JUX_RACK_DLY_KNOB": knob_doc(ALT_DLY_KNOB),
        "QOR_RACK_DLY_SWITCH_ON": power_doc(RED_LIT, "#2a0c10"),
        "LED_RACK_CHO_SWITCH_ON": power_doc(GREEN_LIT, "#0c2a18"),
        "QOR_DLY_SYNC": sync_doc(),
        "QOR_DLY_CHO": toggle_doc("up"),
        "QOR_DLY_MS": toggle_doc("up"),
        "QOR_RACK_REV_SWITCH_ON": reverb_power_doc(),
        "QOR_RACK_CHO_LED_OFF": pre_post_doc(False),
        "QOR_RACK_CHO_LED_ON": pre_post_doc(True),
    }

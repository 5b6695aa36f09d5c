"""Pedal board with the SNAP, ZERURIDI and ZOVEZ stompboxes and their parts."""

from . import common as C
from .parts import BLACK, WHITE, knob, ticks, led_socket, led_lit, footswitch, mini_toggle, screw
from .strokefont import draw_text

SNAP = {"box": (40, 56, 256, 400), "colours": ("#25525b", "#143339"), "text": "#e6f2f2",
        "knobs": [("SQUASH", 104, 136), ("LEVEL", 232, 136), ("ZORO", 168, 216)],
        "led": (168, 304), "switch": (168, 368), "title": ("SNAP", 436, 26, 2.0, 2.0)}
ELE = {"box": (376, 56, 240, 440), "colours": ("#581c24", "#350d13"), "text": "#f4e6e6",
       "knobs": [("DRIVE", 440, 136), ("LEVEL", 552, 136), ("TONE", 440, 248), ("BITE", 552, 248)],
       "led": (496, 368), "switch": (496, 424), "title": ("ZERURIDI", 482, 15, 1.8, 1.5)}
ZOVEZ = {"box": (696, 64, 256, 384), "colours": ("#4c2548", "#2b1229"), "text": "#f6e8f4",
         "knobs": [("DRIVE", 760, 152), ("LEVEL", 888, 152)],
         "switch": (824, 360), "title": ("ZOVEZ", 424, 22, 2.0, 2.0)}

ZOVEZ_MODE = (800, 184, 48, 48)
ZOVEZ_LED = (784, 272, 80, 80)
ZOVEZ_PLATE = ("#1e0c1d", "#7a4a76")
ZOVEZ_LAMP = (0.495, 0.595, 18.0, 8.5)   # centre as a share of the LED box, radii
PINK_LAMP = "#ff5ac4"

SNAP_KNOB = {"body": ("#333337", "#1c1c1e", "#080808"), "knurl": "#020202", "knurl_count": 44,
             "cap": ("#f0f0f2", "#b4b4b8", "#6a6a6e"), "cap_ratio": 0.5,
             "pointer": WHITE, "pointer_in": 0.55, "pointer_out": 0.93, "pointer_w": 0.07}
ELE_KNOB = {"body": ("#2a2a2c", "#18181a", "#060606"), "knurl": "#000000", "knurl_count": 30,
            "cap": ("#262628", "#161618", "#0a0a0a"), "cap_ratio": 0.78,
            "pointer": "#f2f2f2", "pointer_kind": "wedge"}
ZOVEZ_KNOB = {"body": ("#e4e4e8", "#a4a4a8", "#505054"), "cap": ("#f2f2f4", "#c4c4c8", "#8a8a8e"),
              "cap_ratio": 0.8, "cap_rings": True,
              "pointer": "#b0307e", "pointer_in": 0.35, "pointer_out": 0.9, "pointer_w": 0.1}


def _board(d):
    d.rect(0, 0, 992, 576, fill="#0b0b0c")
    board = d.linear([(0.0, "#1d1d20"), (1.0, "#141416")])
    d.rect(8, 14, 976, 548, 18, fill=board, stroke="#040404", sw=1.5)
    C.highlight_edge(d, 8, 14, 976, 548, 18, 0.05)
    rail = d.linear([(0.0, "#2a2a2e"), (0.15, "#232326"), (0.85, "#1e1e21"), (1.0, "#161618")])
    y = 30.0
    while y + 34 <= 552:
        d.rect(20, y, 952, 34, 3, fill=rail)
        d.line(22, y + 0.6, 970, y + 0.6, WHITE, 0.8, opacity=0.06)
        y += 44.0


def _cable(d, x0, x1, y, sag):
    path = "M%d,%d C%d,%d %d,%d %d,%d" % (x0, y, x0 + 10, y + sag, x1 - 10, y + sag, x1, y)
    d.path(path, stroke=BLACK, sw=8, opacity=0.45)
    d.path(path, stroke="#0e0e10", sw=6)
    d.path(path, stroke="#3a3a3e", sw=1.2, opacity=0.6)


def _jack(d, x, y, side):
    """Jack nut on a pedal side with a right-angle plug; side -1 left, +1 right."""
    jx = x if side > 0 else x - 8
    d.rect(jx, y - 9, 8, 18, 2, fill="#6a6a6e", stroke="#1a1a1a", sw=0.8)
    px = x + 8 if side > 0 else x - 24
    g = d.linear([(0.0, "#2e2e32"), (1.0, "#0e0e10")])
    d.rect(px, y - 7, 16, 14, 3, fill=g, stroke="#050505", sw=0.8)


def _pedal(d, p):
    x, y, w, h = p["box"]
    d.rect(x + 4, y + 8, w, h, 16, fill=BLACK, opacity=0.35)
    d.rect(x + 2, y + 4, w, h, 15, fill=BLACK, opacity=0.35)
    body = d.linear([(0.0, p["colours"][0]), (1.0, p["colours"][1])])
    d.rect(x, y, w, h, 14, fill=body, stroke="#050505", sw=1.5)
    d.rect(x + 1, y + 1, w - 2, h - 2, 13, stroke=WHITE, sw=1.2, opacity=0.12)
    C.vignette(d, x, y, w, h, 14, 0.35)
    for sx, sy in ((x + 11, y + 11), (x + w - 11, y + 11), (x + 11, y + h - 11), (x + w - 11, y + h - 11)):
        screw(d, sx, sy, 3.0)
    for label, cx, cy in p["knobs"]:
        ticks(d, cx, cy, 35, 39.5, p["text"], 1.4, opacity=0.85)
        draw_text(d, label, cx, cy - 46, 7, p["text"], "middle", tracking=1.0)
    sx, sy = p["switch"]
    footswitch(d, sx, sy, False)
    title, base, cap, weight, track = p["title"]
    draw_text(d, title, x + w / 2.0 + 1, base + 1.5, cap, BLACK, "middle", tracking=track, weight=weight,
              opacity=0.45)
    draw_text(d, title, x + w / 2.0, base, cap, p["text"], "middle", tracking=track, weight=weight)


def zovez_lamp(d, box, lit):
    bx, by, bw, bh = box
    fx, fy, rx, ry = ZOVEZ_LAMP
    cx, cy = bx + bw * fx, by + bh * fy
    if lit:
        # the halo outside the lamp appears at once, the lamp itself fades in
        halo = d.radial([(0.0, PINK_LAMP, 0.25), (1.0, PINK_LAMP, 0.0)])
        d.ellipse(cx, cy, rx * 2.2, ry * 3.0, fill=halo)
        g = d.radial([(0.0, PINK_LAMP, 0.7), (1.0, PINK_LAMP, 0.0)])
        d.ellipse(cx, cy, rx + 5, ry + 4.5, fill=g)
        lens = d.radial([(0.0, "#fff0fa"), (0.5, PINK_LAMP), (1.0, "#c02a8c")], fx=0.45, fy=0.4)
        d.ellipse(cx, cy, rx, ry, fill=lens, stroke="#2a0a26", sw=0.8)
        d.ellipse(cx - rx * 0.35, cy - ry * 0.4, rx * 0.35, ry * 0.22, fill=WHITE, opacity=0.5)
    else:
        bez = d.linear([(0.0, "#c8c8cc"), (0.5, "#6a6a6e"), (1.0, "#2a2a2e")])
        d.ellipse(cx, cy, rx + 4.5, ry + 4.5, fill=bez, stroke="#080808", sw=0.8)
        lens = d.radial([(0.0, "#4a1a44"), (1.0, "#1a0818")], fx=0.4, fy=0.38)
        d.ellipse(cx, cy, rx, ry, fill=lens, stroke="#080808", sw=0.8)
        d.ellipse(cx - rx * 0.35, cy - ry * 0.4, rx * 0.35, ry * 0.22, fill=WHITE, opacity=0.15)


def pedals_bg():
    d = C.panel_doc()
    _board(d)
    _cable(d, 304, 368, 150, 70)
    _cable(d, 624, 688, 160, 70)
    for p in (SNAP, ELE, ZOVEZ):
        _pedal(d, p)
    _jack(d, 296, 150, 1)
    _jack(d, 376, 150, -1)
    _jack(d, 616, 160, 1)
    _jack(d, 696, 160, -1)
    _jack(d, 40, 150, -1)
    _jack(d, 952, 160, 1)
    led_socket(d, SNAP["led"][0], SNAP["led"][1], 6.5, ("#0e3a22", "#041a0c"))
    led_socket(d, ELE["led"][0], ELE["led"][1], 6.5, ("#4a0a10", "#1a0306"))
    zovez_lamp(d, ZOVEZ_LED, False)
    x, y, w, h = ZOVEZ_MODE
    mini_toggle(d, x, y, w, h, "left", ZOVEZ_PLATE)
    draw_text(d, "VYX", x - 6, y + 27.5, 6.5, ZOVEZ["text"], "end", tracking=0.8)
    draw_text(d, "UREI", x + w + 6, y + 27.5, 6.5, ZOVEZ["text"], "start", tracking=0.8)
    draw_text(d, "MODE", x + w / 2.0, y - 6, 5.5, ZOVEZ["text"], "middle", tracking=1.0, opacity=0.8)
    return d


def knob_doc(style):
    d = C.piece_doc(80, 80)
    knob(d, 40, 40, 33.5, style)
    return d


def led_doc(colour):
    d = C.piece_doc(64, 64)
    led_lit(d, 32, 32, 6.5, colour, 30)
    return d


def zovez_led_doc():
    d = C.piece_doc(80, 80)
    zovez_lamp(d, (0, 0, 80, 80), True)
    return d


def toggle_doc():
    d = C.piece_doc(48, 48)
    footswitch(d, 24, 24, True)
    return d


def mode_switch_doc():
    d = C.piece_doc(48, 48)
    mini_toggle(d, 0, 0, 48, 48, "right", ZOVEZ_PLATE)
    return d


def images():
    return {
        "QOR_PEDALS_BG": pedals_bg(),
        "QOR_SNAP_KNOB": knob_doc(SNAP_KNOB),
        "QOR_SNAP_LED": led_doc("#2ae07a"),
        "QOR_SNAP_TOGGLE": toggle_doc(),
        "QOR_ELE_KNOB": knob_doc(ELE_KNOB),
        "QOR_ELE_LED": led_doc("#ff2a3c"),
        "QOR_ELE_TOGGLE": toggle_doc(),
        "QOR_ZOVEZ_KNOB": knob_doc(ZOVEZ_KNOB),
        "QOR_ZOVEZ_LED": zovez_led_doc(),
        "QOR_ZOVEZ_SWITCH": mode_switch_doc(),
        "QOR_ZOVEZ_TOGGLE": toggle_doc(),
    }

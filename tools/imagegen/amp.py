"""Amp faceplates (clean VADE, crunch RIZI), their knobs and power switches."""

from . import common as C
from .parts import BLACK, WHITE, RED, knob, ticks, dots, jewel, glow, nut, bat_lever, toggle_plate
from .strokefont import draw_text
from .svg import polar

# The view turns the whole picture about its centre: the shadow sits under the cap (no drop) and
# everything stays inside the inscribed circle, so no turn shows a cut edge.
VADE_KNOB = {"shadow_drop": 0.0, "skirt": ("#2c2c30", "#141416"), "body": ("#5a5a5e", "#3a3a3e", "#1c1c1e"),
             "cap": ("#c8c8cc", "#8e8e92", "#4a4a4e"), "cap_ratio": 0.7, "cap_rings": True,
             "pointer": WHITE, "pointer_in": 0.0, "pointer_out": 1.38, "pointer_w": 0.08}
RIZI_KNOB = {"shadow_drop": 0.0, "body": ("#3a3a3e", "#1e1e20", "#0a0a0a"), "knurl": "#050505", "knurl_count": 36,
             "cap": ("#2e2e32", "#1a1a1c", "#0c0c0e"), "cap_ratio": 0.66,
             "pointer": RED, "pointer_in": 0.3, "pointer_out": 0.9, "pointer_w": 0.1}

VADE_LABELS = ["VOL 1", "VOL 2", "BASS", "MIDDLE", "TREBLE", "MASTER", "OUTPUT", "PRESENCE", "DEPTH"]
RIZI_LABELS = ["GAIN", "BLOOM", "BASS", "MID", "TREBLE", "MASTER", "OUTPUT", "PRESENCE", "DEPTH"]

VADE_SWITCH = (832, 304, 72, 128)
RIZI_SWITCH = (752, 304, 112, 72)

# Where the view puts its 48 x 48 knobs: first top-left corner, spacing.
VADE_KNOBS = (128, 328, 80)
RIZI_KNOBS = (176, 320, 64)
KNOB_SIZE = 48

# The crunch faceplate is drawn from a picture at twice the panel size.
RIZI_BG_SCALE = 2.0


def knob_doc(style):
    d = C.piece_doc(KNOB_SIZE, KNOB_SIZE)
    knob(d, KNOB_SIZE / 2.0, KNOB_SIZE / 2.0, 22, style)
    return d


def vade_switch(doc, x, y, on):
    """Vertical power toggle with a pilot lamp above it, in a 72 x 128 rectangle."""
    w, h = VADE_SWITCH[2], VADE_SWITCH[3]
    toggle_plate(doc, x, y, w, h, "#1a1a1c", "#4a4a4e", 8)
    cx = x + w / 2.0
    if on:
        glow(doc, cx, y + 30, 30, "#ff3030", 0.45)
    jewel(doc, cx, y + 30, 11, on)
    nut(doc, cx, y + 86, 9)
    bat_lever(doc, cx, y + 86, 0, -1 if on else 1, 25)


def rizi_switch(doc, x, y, on):
    """Horizontal power toggle with a pilot lamp on its left, in a 112 x 72 rectangle."""
    w, h = RIZI_SWITCH[2], RIZI_SWITCH[3]
    toggle_plate(doc, x, y, w, h, "#141416", "#5a1a20", 8)
    cy = y + h / 2.0
    if on:
        glow(doc, x + 30, cy, 30, "#ff3030", 0.45)
    jewel(doc, x + 30, cy, 11, on)
    nut(doc, x + 78, cy, 9)
    bat_lever(doc, x + 78, cy, 1 if on else -1, 0, 24)


def switch_doc(which):
    if which == "VADE":
        x, y, w, h = VADE_SWITCH
        d = C.piece_doc(w, h)
        vade_switch(d, 0, 0, True)
    else:
        x, y, w, h = RIZI_SWITCH
        d = C.piece_doc(w, h)
        rizi_switch(d, 0, 0, True)
    return d


def rizi_led_doc():
    d = C.piece_doc(64, 64)
    glow(d, 32, 32, 30, "#ff2030", 0.55)
    jewel(d, 32, 32, 9, True)
    return d


def _cabinet(d, grille_pattern, piping, tolex=("#1c1c1e", "#121214")):
    d.rect(0, 0, 992, 576, fill="#0c0c0d")
    C.floor_shadow(d, 16, 494, 960)
    tol = d.linear([(0.0, tolex[0]), (1.0, tolex[1])])
    d.rect(16, 12, 960, 480, 18, fill=tol, stroke="#050505", sw=1.5)
    C.highlight_edge(d, 16, 12, 960, 480, 18, 0.06)
    d.rect(26, 22, 940, 460, 13, stroke=piping, sw=1.6, opacity=0.75)
    d.rect(40, 36, 912, 228, 8, fill=grille_pattern, stroke="#060606", sw=1.5)
    C.shade_v(d, 40, 36, 912, 228, 8, 0.0, 0.35)
    C.vignette(d, 40, 36, 912, 228, 8, 0.5)
    C.corner_caps(d, 16, 12, 960, 480)


def _panel(d, fill_top, fill_bottom, edge_top, pin=None):
    g = d.linear([(0.0, fill_top), (1.0, fill_bottom)])
    d.rect(40, 280, 912, 188, 8, fill=g, stroke="#040404", sw=1.5)
    d.line(48, 281.2, 944, 281.2, edge_top, 1.0, opacity=0.35)
    d.rect(48, 288, 896, 172, 5, stroke=BLACK, sw=1.0, opacity=0.4)
    if pin:
        d.line(52, 292, 940, 292, pin, 1.2, opacity=0.9)
        d.line(52, 456, 940, 456, pin, 1.2, opacity=0.9)


def vade_bg():
    d = C.panel_doc()
    cloth = C.weave(d, "#2a2a2d", "#3b3b3f", "#18181a")
    _cabinet(d, cloth, "#a8a8ac")
    # badge
    draw_text(d, "VADE", 497.5, 172.5, 40, BLACK, "middle", tracking=3.0, weight=1.7, opacity=0.6)
    draw_text(d, "VADE", 496, 170, 40, "#e6e6e6", "middle", tracking=3.0, weight=1.7)
    draw_text(d, "VYXQOR", 496, 196, 8, "#a0a0a4", "middle", tracking=4.0)
    _panel(d, "#34343a", "#26262a", WHITE)
    x0, y0, step = VADE_KNOBS
    cy = y0 + KNOB_SIZE / 2.0
    for i, label in enumerate(VADE_LABELS):
        cx = x0 + KNOB_SIZE / 2.0 + step * i
        ticks(d, cx, cy, 27, 31.5, "#c4c4c8", 1.3)
        draw_text(d, label, cx, cy + 42, 7, "#dcdcdc", "middle", tracking=0.8, max_width=66)
    draw_text(d, "CH 1", 84, 350, 10, WHITE, "middle", weight=1.5, tracking=0.6)
    draw_text(d, "CLEAN", 84, 366, 6, "#a8a8ac", "middle", tracking=1.5)
    x, y, w, h = VADE_SWITCH
    vade_switch(d, x, y, False)
    draw_text(d, "POWER", x + w / 2.0, 449, 6.5, "#dcdcdc", "middle", tracking=1.2)
    return d


def rizi_bg():
    d = C.panel_doc(scale=RIZI_BG_SCALE)
    cloth = C.weave(d, "#141416", "#242427", "#0a0a0b", sw=1.1)
    _cabinet(d, cloth, "#9a1a24", tolex=("#18181a", "#0e0e10"))
    draw_text(d, "RIZI", 497.5, 178.5, 48, BLACK, "middle", tracking=3.0, weight=2.0, opacity=0.6)
    draw_text(d, "RIZI", 496, 176, 48, RED, "middle", tracking=3.0, weight=2.0)
    draw_text(d, "7170", 496, 204, 9, "#b0b0b4", "middle", tracking=5.0)
    _panel(d, "#17171a", "#0e0e10", WHITE, pin="#9a1a24")
    x0, y0, step = RIZI_KNOBS
    cy = y0 + KNOB_SIZE / 2.0
    for i, label in enumerate(RIZI_LABELS):
        cx = x0 + KNOB_SIZE / 2.0 + step * i
        dots(d, cx, cy, 27.5, "#d0d0d4", 1.15)
        mx, my = polar(cx, cy, 27.5, 144.0)
        d.circle(mx, my, 1.5, fill=RED)
        draw_text(d, label, cx, cy + 40, 6.5, "#e0e0e0", "middle", tracking=0.5, max_width=56)
    draw_text(d, "CH 2", 106, 342, 10, WHITE, "middle", weight=1.5, tracking=0.6)
    draw_text(d, "CRUNCH", 106, 358, 6, "#c04050", "middle", tracking=1.5)
    x, y, w, h = RIZI_SWITCH
    rizi_switch(d, x, y, False)
    draw_text(d, "POWER", x + w / 2.0, 393, 6.5, "#e0e0e0", "middle", tracking=1.2)
    return d


def images():
    return {
        "QOR_AMP_VADE_BG": vade_bg(),
        "QOR_AMP_VADE_KNOB": knob_doc(VADE_KNOB),
        "QOR_AMP_VADE_SWITCH": switch_doc("VADE"),
        "QOR_AMP_RIZI_BG": rizi_bg(),
        "QOR_AMP_RIZI_KNOB": knob_doc(RIZI_KNOB),
        "QOR_AMP_RIZI_SWITCH": switch_doc("RIZI"),
        "QOR_AMP_RIZI_LED": rizi_led_doc(),
    }

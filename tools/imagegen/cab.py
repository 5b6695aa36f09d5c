"""Cabinet view: grille, EQ card, the two power LEDs, fader thumbs."""

from . import common as C
from .parts import BLACK, WHITE, led_socket, led_lit, glow
from .strokefont import draw_text

EQ_CARD = (16, 16, 960, 272)
EQ_COLUMNS = [96, 176, 256, 328, 400, 480, 560, 632, 704, 784, 864]   # card coordinates
THUMB_TOP, THUMB_BOTTOM = 40, 216                                        # card coordinates
EQ_LED = (344, 288, 112, 96)
UNMUD_LED = (544, 288, 112, 96)
GREEN_LIT = "#2ae07a"
RED_LIT = "#ff2a3c"


def _cloth(d):
    return C.weave(d, "#1e1e20", "#2c2c2f", "#111112", sw=1.2)


def _eq_card(d):
    x, y, w, h = EQ_CARD
    d.rect(x + 2, y + 6, w, h, 15, fill=BLACK, opacity=0.5)
    d.rect(x, y + 3, w, h, 14, fill=BLACK, opacity=0.35)
    face = d.linear([(0.0, "#efeff0"), (1.0, "#d2d2d4")])
    d.rect(x, y, w, h, 14, fill=face, stroke="#5a5a5e", sw=1.0)
    d.rect(x + 1.5, y + 1.5, w - 3, h - 3, 12.5, stroke=WHITE, sw=1.2, opacity=0.7)
    top, bottom = y + THUMB_TOP, y + THUMB_BOTTOM
    for col in EQ_COLUMNS:
        cx = x + col
        for k in range(11):
            ty = top + (bottom - top) * k / 10.0
            long_ = k in (0, 5, 10)
            reach = 17.0 if long_ else 14.0
            colour = "#6a6a70" if long_ else "#9c9ca2"
            d.line(cx - reach, ty, cx - 9, ty, colour, 1.1, cap="butt")
            d.line(cx + 9, ty, cx + reach, ty, colour, 1.1, cap="butt")
        d.rect(cx - 3.5, top - 8, 7, bottom - top + 16, 3.5, fill="#242428", stroke="#8a8a90", sw=0.8)
        d.line(cx, top - 5, cx, bottom + 5, BLACK, 1.6, opacity=0.6)
    div = x + 824
    d.line(div, y + 30, div, y + 236, "#a4a4aa", 1.2)
    d.line(div + 1.2, y + 30, div + 1.2, y + 236, WHITE, 1.0, opacity=0.8)


def led_button(d, box, label, lens_dark, lit_colour=None):
    x, y, w, h = box
    cx, cy = x + w / 2.0, y + 34
    if lit_colour is None:
        led_socket(d, cx, cy, 9, lens_dark)
        draw_text(d, label, cx, y + 72, 8, "#8a8a8e", "middle", tracking=2.0)
    else:
        glow(d, cx, cy, 28, lit_colour, 0.55)
        led_lit(d, cx, cy, 9, lit_colour, 9, glow=0.0)
        draw_text(d, label, cx, y + 72, 8, WHITE, "middle", tracking=2.0)


def cab_bg():
    d = C.panel_doc()
    d.rect(0, 0, 992, 576, fill="#0e0e10")
    d.rect(6, 6, 980, 564, 16, fill=_cloth(d), stroke="#040404", sw=1.5)
    C.vignette(d, 6, 6, 980, 564, 16, 0.55)
    d.rect(10, 10, 972, 556, 13, stroke="#6a6a6e", sw=1.2, opacity=0.5)
    # badge on the cloth
    draw_text(d, "VYXQOR", 175.5, 345.5, 16, BLACK, "middle", tracking=4.0, weight=1.7, opacity=0.6)
    draw_text(d, "VYXQOR", 174, 344, 16, "#c4c4c8", "middle", tracking=4.0, weight=1.7)
    _eq_card(d)
    plate = d.linear([(0.0, "#1e1e21"), (1.0, "#121214")])
    d.rect(334, 294, 332, 84, 12, fill=plate, stroke="#040404", sw=1.2)
    C.highlight_edge(d, 334, 294, 332, 84, 12, 0.07)
    led_button(d, EQ_LED, "EQ", ("#0e3a22", "#041a0c"))
    led_button(d, UNMUD_LED, "UNMUD", ("#4a0a10", "#1a0306"))
    panel = d.linear([(0.0, "#212124"), (1.0, "#141416")])
    d.rect(16, 386, 960, 178, 14, fill=panel, stroke="#040404", sw=1.2)
    C.highlight_edge(d, 16, 386, 960, 178, 14, 0.07)
    for lx in (384, 608):
        d.line(lx, 448, lx, 548, BLACK, 1.2, opacity=0.6)
        d.line(lx + 1.2, 448, lx + 1.2, 548, WHITE, 1.0, opacity=0.06)
    return d


def grid_bg():
    """Cabinet front: tolex frame, piping and the grille cloth over four speakers."""
    d = C.panel_doc()
    tol = d.linear([(0.0, "#1c1c1e"), (1.0, "#111113")])
    d.rect(0, 0, 992, 576, fill="#0a0a0b")
    d.rect(8, 8, 976, 560, 18, fill=tol, stroke="#040404", sw=1.5)
    d.rect(40, 40, 912, 496, 10, fill=_cloth(d), stroke="#050505", sw=1.5)
    for cx in (272, 720):
        for cy in (166, 410):
            g = d.radial([(0.0, BLACK, 0.0), (0.55, BLACK, 0.05), (0.8, BLACK, 0.35), (0.9, BLACK, 0.15),
                          (1.0, BLACK, 0.0)])
            d.circle(cx, cy, 118, fill=g)
            d.circle(cx, cy, 30, fill=BLACK, opacity=0.12)
    C.vignette(d, 40, 40, 912, 496, 10, 0.5)
    d.rect(30, 30, 932, 516, 14, stroke="#a0a0a4", sw=1.6, opacity=0.6)
    C.corner_caps(d, 8, 8, 976, 560, 30)
    draw_text(d, "VYXQOR", 851.5, 509.5, 14, BLACK, "middle", tracking=4.0, weight=1.7, opacity=0.6)
    draw_text(d, "VYXQOR", 850, 508, 14, "#c4c4c8", "middle", tracking=4.0, weight=1.7)
    return d


def led_doc(label, colour):
    d = C.piece_doc(112, 96)
    led_button(d, (0, 0, 112, 96), label, None, colour)
    return d


def thumb_doc(line, body, lit):
    d = C.piece_doc(96, 96)
    d.rect(25, 39, 46, 24, 5, fill=BLACK, opacity=0.2)
    d.rect(26, 39.5, 44, 22, 4, fill=BLACK, opacity=0.35)
    g = d.linear([(0.0, body[0]), (0.5, body[1]), (1.0, body[2])])
    d.rect(26, 37, 44, 22, 4, fill=g, stroke="#050505", sw=1.0)
    d.rect(27, 38, 42, 20, 3, stroke=WHITE, sw=0.7, opacity=0.12)
    for gy in (41.5, 54.5):
        d.line(30, gy, 66, gy, BLACK, 1.0, opacity=0.35)
        d.line(30, gy + 1, 66, gy + 1, WHITE, 0.6, opacity=0.08)
    if lit:
        d.line(29, 48, 67, 48, line, 6.0, opacity=0.3)
    d.line(29, 48, 67, 48, line, 2.6)
    return d


def images():
    return {
        "CAB_BG": cab_bg(),
        "QOR_CAB_GRID": grid_bg(),
        "CAB_EQLED_ON": led_doc("EQ", GREEN_LIT),
        "CAB_GRELMLED_ON": led_doc("UNMUD", RED_LIT),
        "QOR_CAB_SLIDER_GREEN": thumb_doc(GREEN_LIT, ("#5e5e64", "#3a3a3e", "#242428"), True),
        "QOR_CAB_SLIDER_RED": thumb_doc(RED_LIT, ("#5e5e64", "#3a3a3e", "#242428"), True),
        "QOR_CAB_SLIDER_BLACK": thumb_doc("#050505", ("#303034", "#1c1c1e", "#0e0e10"), False),
    }

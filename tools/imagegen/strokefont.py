"""A small single-stroke capital font, so that panel lettering is drawn as
plain paths and never depends on the fonts installed on the machine.

Glyphs live on a grid with the cap height 10 and the baseline at y = 10."""

from .svg import arc_points as ell, num

def _o(cx, rx):
    return [ell(cx, 5, rx, 5, 0, 360, 60)]


GLYPHS = {
    "A": (6.4, [[(0, 10), (3.2, 0), (6.4, 10)], [(1.2, 6.4), (5.2, 6.4)]]),
    "B": (6.0, [[(0, 5), (3.3, 5)] + ell(3.3, 7.5, 2.7, 2.5, -90, 90) + [(0, 10), (0, 0), (3.0, 0)]
                + ell(3.0, 2.5, 2.5, 2.5, -90, 90) + [(3.3, 5)]]),
    "C": (6.2, [ell(3.4, 5, 3.4, 5, -48, -312)]),
    "D": (6.4, [[(2.4, 0), (0, 0), (0, 10), (2.4, 10)] + ell(2.4, 5, 4.0, 5, 90, -90)]),
    "E": (5.4, [[(5.4, 0), (0, 0), (0, 10), (5.4, 10)], [(0, 5), (4.4, 5)]]),
    "F": (5.2, [[(5.2, 0), (0, 0), (0, 10)], [(0, 5), (4.4, 5)]]),
    "G": (6.8, [ell(3.5, 5, 3.4, 5, -48, -360) + [(4.0, 5)]]),
    "H": (6.0, [[(0, 0), (0, 10)], [(6, 0), (6, 10)], [(0, 5), (6, 5)]]),
    "I": (0.0, [[(0, 0), (0, 10)]]),
    "J": (5.0, [[(5, 0), (5, 7)] + ell(2.5, 7, 2.5, 3, 0, 180)]),
    "K": (5.8, [[(0, 0), (0, 10)], [(5.6, 0), (0, 6.2)], [(2.0, 4.2), (5.8, 10)]]),
    "L": (5.0, [[(0, 0), (0, 10), (5, 10)]]),
    "M": (7.6, [[(0, 10), (0, 0), (3.8, 7.2), (7.6, 0), (7.6, 10)]]),
    "N": (6.2, [[(0, 10), (0, 0), (6.2, 10), (6.2, 0)]]),
    "O": (7.2, _o(3.6, 3.6)),
    "P": (5.8, [[(0, 10), (0, 0), (3.0, 0)] + ell(3.0, 2.75, 2.8, 2.75, -90, 90) + [(0, 5.5)]]),
    "Q": (7.2, _o(3.6, 3.6) + [[(4.4, 7.0), (7.4, 10.4)]]),
    "R": (5.9, [[(0, 10), (0, 0), (3.0, 0)] + ell(3.0, 2.75, 2.8, 2.75, -90, 90) + [(0, 5.5)],
                [(3.0, 5.5), (5.9, 10)]]),
    "S": (5.8, [ell(2.9, 2.55, 2.8, 2.55, -25, -270) + ell(2.9, 7.5, 2.95, 2.5, -90, 155)]),
    "T": (6.0, [[(0, 0), (6, 0)], [(3, 0), (3, 10)]]),
    "U": (6.0, [[(0, 0), (0, 6.6)] + ell(3, 6.6, 3, 3.4, 180, 0) + [(6, 0)]]),
    "V": (6.4, [[(0, 0), (3.2, 10), (6.4, 0)]]),
    "W": (8.8, [[(0, 0), (2.2, 10), (4.4, 2.6), (6.6, 10), (8.8, 0)]]),
    "X": (6.0, [[(0, 0), (6, 10)], [(6, 0), (0, 10)]]),
    "Y": (6.2, [[(0, 0), (3.1, 5.2), (6.2, 0)], [(3.1, 5.2), (3.1, 10)]]),
    "Z": (5.8, [[(0, 0), (5.8, 0), (0, 10), (5.8, 10)]]),
    "0": (5.8, [ell(2.9, 5, 2.9, 5, 0, 360, 60)]),
    "1": (3.6, [[(0.4, 2.2), (3.0, 0), (3.0, 10)]]),
    "2": (5.8, [ell(2.9, 2.9, 2.8, 2.9, -165, 25) + [(0, 10), (5.8, 10)]]),
    "3": (5.6, [ell(2.8, 2.5, 2.6, 2.5, -150, 90) + ell(2.8, 7.5, 2.9, 2.5, -90, 150)]),
    "4": (6.0, [[(4.6, 10), (4.6, 0), (0, 7), (6, 7)]]),
    "5": (5.8, [[(5.4, 0), (0.9, 0), (0.5, 4.6)] + ell(2.8, 6.9, 3.0, 3.1, -132, 150)]),
    "6": (5.8, [ell(2.9, 7.0, 2.9, 3.0, 0, 360, 48), [(4.9, 0.2), (0.4, 5.8)]]),
    "7": (5.8, [[(0, 0), (5.8, 0), (2.0, 10)]]),
    "8": (5.8, [ell(2.9, 2.45, 2.5, 2.45, 0, 360, 40), ell(2.9, 7.45, 2.9, 2.55, 0, 360, 40)]),
    "9": (5.8, [ell(2.9, 3.0, 2.9, 3.0, 0, 360, 48), [(5.4, 4.2), (0.9, 9.8)]]),
    " ": (2.6, []),
    ".": (0.0, [[(0, 9.9), (0, 10)]]),
    "-": (3.6, [[(0, 5.6), (3.6, 5.6)]]),
    "+": (5.0, [[(0, 5), (5, 5)], [(2.5, 2.5), (2.5, 7.5)]]),
    "/": (4.0, [[(0, 10.6), (4, -0.6)]]),
    "%": (7.0, [ell(1.5, 2.0, 1.5, 2.0, 0, 360, 24), ell(5.5, 8.0, 1.5, 2.0, 0, 360, 24), [(6.2, 0), (0.8, 10)]]),
}

GAP = 2.6  # space between glyph outlines, in grid units


def text_width(s, cap, weight=1.0, tracking=0.0):
    """Width of the ink of s in pixels for the cap height cap."""
    k = cap / 10.0
    total = 0.0
    for i, ch in enumerate(s):
        w = GLYPHS[ch][0]
        total += w
        if i < len(s) - 1:
            total += GAP + tracking
    return total * k


def text_path(s, x, baseline, cap, anchor="start", tracking=0.0, weight=1.0):
    """Path data and stroke width for s, placed with its baseline at baseline.

    anchor: start (x = left ink edge), middle, end."""
    k = cap / 10.0
    w = text_width(s, cap, weight, tracking)
    if anchor == "middle":
        x -= w / 2.0
    elif anchor == "end":
        x -= w
    top = baseline - cap
    parts = []
    pen = 0.0
    for ch in s:
        gw, strokes = GLYPHS[ch]
        for st in strokes:
            coords = ["%s,%s" % (num(x + (pen + px) * k), num(top + py * k)) for px, py in st]
            parts.append("M" + " L".join(coords))
        pen += gw + GAP + tracking
    stroke_w = cap * 0.12 * weight
    return " ".join(parts), stroke_w


def draw_text(doc, s, x, baseline, cap, colour, anchor="start", tracking=0.0, weight=1.0, opacity=None,
              max_width=None):
    """Strokes s onto doc; shrinks the letters when max_width would be exceeded."""
    if max_width is not None:
        w = text_width(s, cap, weight, tracking)
        if w > max_width:
            cap = cap * max_width / w
    d, sw = text_path(s, x, baseline, cap, anchor, tracking, weight)
    if d:
        doc.path(d, stroke=colour, sw=sw, opacity=opacity)
    return cap

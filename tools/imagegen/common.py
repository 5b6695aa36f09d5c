"""Pieces of the panel backgrounds that several views share."""

from .parts import BLACK, WHITE, screw
from .svg import Doc, num

SCALE = 1.5          # pictures carry 1.5 image pixels per panel pixel
VIEW_W, VIEW_H = 992, 576


def panel_doc(w=VIEW_W, h=VIEW_H, scale=SCALE):
    return Doc(int(round(w * scale)), int(round(h * scale)), scale)


def piece_doc(w, h):
    """Document for a control picture drawn into a w x h panel rectangle."""
    return Doc(int(round(w * SCALE)), int(round(h * SCALE)), SCALE)


def weave(doc, base, light, dark, tile=6.0, sw=1.3):
    """Woven grille-cloth pattern; the tile is a whole number of image pixels."""
    t = tile
    c = ('<rect width="{t}" height="{t}" fill="{base}"/>'
         '<path d="M0,{t} L{t},0 M-1,1 L1,-1 M{t1},{t2} L{t2},{t1}" stroke="{light}" stroke-width="{sw}"/>'
         '<path d="M0,0 L{t},{t} M-1,{t1} L1,{t2} M{t1},-1 L{t2},1" stroke="{dark}" stroke-width="{sw2}" '
         'opacity="0.8"/>').format(t=t, base=base, light=light, dark=dark, sw=sw, sw2=sw * 0.8,
                                   t1=t - 1, t2=t + 1)
    return doc.pattern(t, t, c)


def shade_v(doc, x, y, w, h, r, top_op, bottom_op, colour=BLACK):
    g = doc.linear([(0.0, colour, top_op), (1.0, colour, bottom_op)])
    doc.rect(x, y, w, h, r, fill=g)


def vignette(doc, x, y, w, h, r, strength=0.45):
    g = doc.radial([(0.0, BLACK, 0.0), (0.7, BLACK, strength * 0.25), (1.0, BLACK, strength)],
                   cx=0.5, cy=0.45, r=0.75)
    doc.rect(x, y, w, h, r, fill=g)


def corner_caps(doc, x, y, w, h, size=22.0):
    """Metal corner protectors of a cabinet."""
    g = doc.radial([(0.0, "#8c8c90"), (0.6, "#4a4a4e"), (1.0, "#1e1e20")], fx=0.35, fy=0.3)
    for cx, cy, sx, sy in ((x, y, 1, 1), (x + w, y, -1, 1), (x, y + h, 1, -1), (x + w, y + h, -1, -1)):
        s = size
        d = "M%s,%s L%s,%s A%s,%s 0 0 %d %s,%sZ" % (
            num(cx), num(cy), num(cx + sx * s), num(cy), num(s), num(s), 1 if sx * sy > 0 else 0,
            num(cx), num(cy + sy * s))
        doc.path(d, fill=g, stroke="#0a0a0a", sw=1.0)
        screw(doc, cx + sx * s * 0.36, cy + sy * s * 0.36, 2.4)


def floor_shadow(doc, x, y, w):
    g = doc.radial([(0.0, BLACK, 0.6), (1.0, BLACK, 0.0)])
    doc.ellipse(x + w / 2.0, y, w / 2.0, 10, fill=g)


def highlight_edge(doc, x, y, w, h, r, op=0.1):
    doc.rect(x + 0.5, y + 0.5, w - 1, h - 1, r, stroke=WHITE, sw=1.0, opacity=op)

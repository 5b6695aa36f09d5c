"""Hardware pieces shared by several panels. All sizes are in the panel's
own (unscaled) pixels; the documents scale them to the image size.

Knob caps are shaded with concentric gradients only, because the program
rotates the whole picture: a directional highlight would turn with it."""

import math

from .svg import polar, polyline_d, num

BLACK = "#000000"
WHITE = "#ffffff"
RED = "#d90429"
GREEN = "#15c060"
PINK = "#d366ac"


def ticks(doc, cx, cy, r0, r1, colour, sw=1.0, n=11, a0=-144.0, a1=144.0, opacity=None):
    parts = []
    for i in range(n):
        a = a0 + (a1 - a0) * i / (n - 1)
        p0 = polar(cx, cy, r0, a)
        p1 = polar(cx, cy, r1, a)
        parts.append(polyline_d([p0, p1]))
    doc.path(" ".join(parts), stroke=colour, sw=sw, opacity=opacity)


def dots(doc, cx, cy, r, colour, dot=1.0, n=11, a0=-144.0, a1=144.0, opacity=None):
    for i in range(n):
        a = a0 + (a1 - a0) * i / (n - 1)
        x, y = polar(cx, cy, r, a)
        doc.circle(x, y, dot, fill=colour, opacity=opacity)


def soft_shadow(doc, cx, cy, r, strength=0.55):
    g = doc.radial([(0.0, BLACK, strength), (0.72, BLACK, strength), (1.0, BLACK, 0.0)])
    doc.circle(cx, cy, r, fill=g)


def knob(doc, cx, cy, r, style):
    """A knob cap of radius r whose pointer stands at twelve o'clock."""
    s = style
    soft_shadow(doc, cx, cy + r * s.get("shadow_drop", 0.04), r * 1.06, s.get("shadow", 0.5))
    rb = r * 0.94
    if s.get("skirt"):
        sk = doc.radial([(0.0, s["skirt"][0]), (0.8, s["skirt"][0]), (1.0, s["skirt"][1])])
        doc.circle(cx, cy, rb, fill=sk, stroke="#050505", sw=r * 0.03)
        if s.get("skirt_marks"):
            ticks(doc, cx, cy, rb * 0.80, rb * 0.93, s["skirt_marks"], sw=r * 0.035)
        rb = rb * 0.70
    body = doc.radial([(0.0, s["body"][0]), (0.75, s["body"][1]), (1.0, s["body"][2])])
    doc.circle(cx, cy, rb, fill=body, stroke="#060606", sw=r * 0.03)
    if s.get("knurl"):
        circ = 2 * math.pi * rb * 0.93
        n = s.get("knurl_count", 40)
        seg = circ / n
        doc.add('<circle cx="%s" cy="%s" r="%s" fill="none" stroke="%s" stroke-width="%s" '
                'stroke-dasharray="%s %s" opacity="0.85"/>'
                % (num(cx), num(cy), num(rb * 0.93), s["knurl"], num(rb * 0.12), num(seg * 0.45), num(seg * 0.55)))
    if s.get("cap"):
        rc = rb * s.get("cap_ratio", 0.62)
        cap = doc.radial([(0.0, s["cap"][0]), (0.55, s["cap"][1]), (1.0, s["cap"][2])])
        doc.circle(cx, cy, rc, fill=cap, stroke=s.get("cap_edge", "#0a0a0a"), sw=r * 0.025)
        if s.get("cap_rings"):
            for k in (0.45, 0.7, 0.88):
                doc.circle(cx, cy, rc * k, stroke=WHITE, sw=r * 0.012, opacity=0.07)
    if s.get("accent_ring"):
        doc.circle(cx, cy, rb * 0.985, stroke=s["accent_ring"], sw=r * 0.045, opacity=0.9)
    pc = s.get("pointer", WHITE)
    kind = s.get("pointer_kind", "line")
    if kind == "line":
        r_in = rb * s.get("pointer_in", 0.35)
        r_out = rb * s.get("pointer_out", 0.92)
        doc.line(cx, cy - r_in, cx, cy - r_out, "#000000", r * 0.16, opacity=0.35)
        doc.line(cx, cy - r_in, cx, cy - r_out, pc, r * s.get("pointer_w", 0.09))
    elif kind == "dot":
        doc.circle(cx, cy - rb * 0.72, r * 0.09, fill=pc)
    elif kind == "wedge":
        tip = cy - rb * 0.97
        base = cy - rb * 0.45
        hw = r * 0.08
        doc.path(polyline_d([(cx - hw, base), (cx, tip), (cx + hw, base)], True), fill=pc,
                 stroke=pc, sw=r * 0.02)


def led_socket(doc, cx, cy, r, lens_dark):
    """Unlit LED: a chrome bezel with a dark lens."""
    bez = doc.radial([(0.0, "#5c5c60"), (0.7, "#3a3a3e"), (1.0, "#121214")])
    doc.circle(cx, cy, r * 1.5, fill=bez, stroke="#070707", sw=r * 0.12)
    lens = doc.radial([(0.0, lens_dark[0]), (1.0, lens_dark[1])], fx=0.38, fy=0.35)
    doc.circle(cx, cy, r, fill=lens, stroke="#050505", sw=r * 0.1)
    doc.circle(cx - r * 0.3, cy - r * 0.32, r * 0.28, fill=WHITE, opacity=0.18)


def led_lit(doc, cx, cy, r, colour, glow_r, core="#ffffff", glow=0.55):
    g = doc.radial([(0.0, colour, glow), (0.35, colour, glow * 0.45), (1.0, colour, 0.0)])
    doc.circle(cx, cy, glow_r, fill=g)
    lens = doc.radial([(0.0, core), (0.45, colour), (1.0, colour, 0.9)], fx=0.42, fy=0.4)
    doc.circle(cx, cy, r, fill=lens)
    doc.circle(cx - r * 0.3, cy - r * 0.32, r * 0.26, fill=WHITE, opacity=0.55)


def footswitch(doc, cx, cy, pressed):
    """Chrome stomp switch on a hex nut, about 44 px across."""
    hexp = [polar(cx, cy, 21.5, 30 + 60 * i) for i in range(6)]
    nut = doc.linear([(0.0, "#9a9a9e"), (0.5, "#55555a"), (1.0, "#26262a")])
    doc.path(polyline_d(hexp, True), fill=nut, stroke="#0b0b0b", sw=1.0)
    doc.circle(cx, cy, 17.5, fill="#18181a", opacity=0.9)
    if pressed:
        cap = doc.radial([(0.0, "#c4c4c8"), (0.6, "#7c7c80"), (1.0, "#3c3c40")], fx=0.45, fy=0.45)
        doc.circle(cx, cy, 14.2, fill=cap, stroke="#0e0e0e", sw=1.0)
        doc.circle(cx, cy, 12.8, stroke=BLACK, sw=2.2, opacity=0.35)
    else:
        cap = doc.radial([(0.0, "#f6f6f6"), (0.55, "#a8a8ac"), (1.0, "#56565a")], fx=0.4, fy=0.36)
        doc.circle(cx, cy, 15.5, fill=cap, stroke="#141414", sw=1.0)
        doc.circle(cx, cy, 11.0, stroke=WHITE, sw=0.8, opacity=0.25)


def nut(doc, cx, cy, r):
    g = doc.radial([(0.0, "#d6d6da"), (0.6, "#8a8a8e"), (1.0, "#3a3a3e")], fx=0.4, fy=0.38)
    doc.circle(cx, cy, r, fill=g, stroke="#0c0c0c", sw=r * 0.1)
    doc.circle(cx, cy, r * 0.55, fill="#1a1a1c", stroke="#000000", sw=r * 0.06)


def bat_lever(doc, cx, cy, dx, dy, length):
    """Toggle bat from the nut centre in direction (dx, dy)."""
    tx, ty = cx + dx * length, cy + dy * length
    px, py = -dy, dx
    w0, w1 = 2.6, 3.6
    body = [(cx + px * w0, cy + py * w0), (tx + px * w1, ty + py * w1),
            (tx - px * w1, ty - py * w1), (cx - px * w0, cy - py * w0)]
    doc.path(polyline_d([(x + 1.2, y + 1.6) for x, y in body], True), fill=BLACK, opacity=0.4)
    g = doc.linear([(0.0, "#f0f0f0"), (0.5, "#9a9a9e"), (1.0, "#505054")], x1=0, y1=0, x2=1, y2=0)
    doc.path(polyline_d(body, True), fill=g, stroke="#1a1a1a", sw=0.7)
    ball = doc.radial([(0.0, "#ffffff"), (0.5, "#b8b8bc"), (1.0, "#5a5a5e")], fx=0.38, fy=0.35)
    doc.circle(tx, ty, 4.6, fill=ball, stroke="#1a1a1a", sw=0.7)


def toggle_plate(doc, x, y, w, h, fill="#141416", edge="#3a3a3e", r=6.0):
    doc.rect(x + 1, y + 1, w - 2, h - 2, r, fill=fill, stroke=edge, sw=1.0)


def mini_toggle(doc, x, y, w, h, direction, plate=("#141416", "#3a3a3e")):
    """A small bat toggle on its own plate covering (x, y, w, h)."""
    toggle_plate(doc, x, y, w, h, plate[0], plate[1])
    cx, cy = x + w / 2.0, y + h / 2.0
    nut(doc, cx, cy, 7.5)
    length = {"up": h / 2.0 - 10, "down": h / 2.0 - 10, "left": w / 2.0 - 10, "right": w / 2.0 - 10}[direction]
    dx, dy = {"up": (0, -1), "down": (0, 1), "left": (-1, 0), "right": (1, 0)}[direction]
    bat_lever(doc, cx, cy, dx, dy, length)


def jewel(doc, cx, cy, r, lit, colour=RED, dark=("#4a0a10", "#16040a")):
    """Pilot lamp: chrome bezel and faceted jewel."""
    bez = doc.radial([(0.0, "#e0e0e4"), (0.62, "#8a8a8e"), (0.86, "#3c3c40"), (1.0, "#101012")])
    doc.circle(cx, cy, r * 1.4, fill=bez, stroke="#060606", sw=0.8)
    if lit:
        j = doc.radial([(0.0, "#fff4ec"), (0.4, colour), (1.0, colour, 0.85)], fx=0.45, fy=0.42)
    else:
        j = doc.radial([(0.0, dark[0]), (1.0, dark[1])], fx=0.4, fy=0.38)
    doc.circle(cx, cy, r, fill=j, stroke="#080808", sw=0.6)
    facets = []
    for i in range(8):
        facets.append(polyline_d([(cx, cy), polar(cx, cy, r * 0.95, 22.5 + 45 * i)]))
    doc.path(" ".join(facets), stroke=WHITE, sw=0.5, opacity=0.22 if lit else 0.12)
    doc.circle(cx, cy, r * 0.45, stroke=WHITE, sw=0.5, opacity=0.2 if lit else 0.1)
    doc.circle(cx - r * 0.32, cy - r * 0.35, r * 0.22, fill=WHITE, opacity=0.6 if lit else 0.2)


def glow(doc, cx, cy, r, colour, strength=0.6):
    g = doc.radial([(0.0, colour, strength), (0.45, colour, strength * 0.35), (1.0, colour, 0.0)])
    doc.circle(cx, cy, r, fill=g)


def screw(doc, cx, cy, r=3.2):
    g = doc.radial([(0.0, "#b0b0b4"), (0.7, "#6a6a6e"), (1.0, "#2a2a2e")], fx=0.4, fy=0.38)
    doc.circle(cx, cy, r, fill=g, stroke="#0a0a0a", sw=0.6)
    doc.line(cx - r * 0.62, cy - r * 0.62, cx + r * 0.62, cy + r * 0.62, "#1e1e20", r * 0.35, cap="butt")


def ring_button(doc, cx, cy, r, lit, colour, dark):
    """Round push button inside an LED ring (rack power switches)."""
    if lit:
        glow(doc, cx, cy, r * 1.45, colour, 0.5)
        ring = doc.radial([(0.0, colour), (0.78, colour), (0.9, "#ffffff", 0.9), (1.0, colour)])
        doc.circle(cx, cy, r, fill=ring, stroke="#0a0a0a", sw=0.8)
    else:
        doc.circle(cx, cy, r, fill=dark, stroke="#0a0a0a", sw=0.8)
        doc.circle(cx, cy, r * 0.92, stroke=WHITE, sw=0.6, opacity=0.08)
    cap = doc.radial([(0.0, "#4a4a4e"), (0.8, "#2a2a2e"), (1.0, "#121214")], fx=0.42, fy=0.38)
    doc.circle(cx, cy, r * 0.72, fill=cap, stroke="#050505", sw=0.8)
    # power symbol on the cap
    col = WHITE if lit else "#8a8a8e"
    rr = r * 0.3
    a0, a1 = 40.0, 320.0
    pts = [polar(cx, cy, rr, a0 + (a1 - a0) * i / 24.0) for i in range(25)]
    doc.path(polyline_d(pts), stroke=col, sw=r * 0.085)
    doc.line(cx, cy - rr * 1.2, cx, cy - rr * 0.2, col, r * 0.085)

"""Minimal deterministic SVG writer: every number is printed with a fixed
precision so that regenerating the sources gives the same bytes."""

import math


def num(v):
    s = "%.3f" % v
    s = s.rstrip("0").rstrip(".")
    return "0" if s in ("-0", "") else s


def pts(points):
    return " ".join("%s,%s" % (num(x), num(y)) for x, y in points)


def polyline_d(points, closed=False):
    d = "M" + " L".join("%s,%s" % (num(x), num(y)) for x, y in points)
    return d + ("Z" if closed else "")


def rounded_rect_d(x, y, w, h, r):
    r = max(0.0, min(r, w / 2.0, h / 2.0))
    if r == 0:
        return polyline_d([(x, y), (x + w, y), (x + w, y + h), (x, y + h)], True)
    return ("M%s,%s H%s A%s,%s 0 0 1 %s,%s V%s A%s,%s 0 0 1 %s,%s H%s "
            "A%s,%s 0 0 1 %s,%s V%s A%s,%s 0 0 1 %s,%sZ" % (
                num(x + r), num(y), num(x + w - r), num(r), num(r), num(x + w), num(y + r),
                num(y + h - r), num(r), num(r), num(x + w - r), num(y + h), num(x + r),
                num(r), num(r), num(x), num(y + h - r), num(y + r), num(r), num(r),
                num(x + r), num(y)))


def polar(cx, cy, r, deg):
    """Point at angle deg, measured clockwise from twelve o'clock."""
    a = math.radians(deg)
    return (cx + r * math.sin(a), cy - r * math.cos(a))


def arc_points(cx, cy, rx, ry, a0, a1, steps=None):
    """Ellipse points from a0 to a1 (degrees, 0 = right, 90 = down)."""
    if steps is None:
        steps = max(2, int(abs(a1 - a0) / 6) + 1)
    out = []
    for i in range(steps + 1):
        a = math.radians(a0 + (a1 - a0) * i / steps)
        out.append((cx + rx * math.cos(a), cy + ry * math.sin(a)))
    return out


def attrs(**kw):
    parts = []
    for k, v in kw.items():
        if v is None:
            continue
        k = k.rstrip("_").replace("_", "-")
        if isinstance(v, float):
            v = num(v)
        parts.append('%s="%s"' % (k, v))
    return " ".join(parts)


class Doc:
    """One SVG image of a fixed pixel size."""

    def __init__(self, width, height, scale=1.0):
        self.width = width
        self.height = height
        self.defs = []
        self.body = []
        self.ids = 0
        self.scale = scale

    def new_id(self, prefix):
        self.ids += 1
        return "%s%d" % (prefix, self.ids)

    def add(self, text):
        self.body.append(text)

    def el(self, tag, **kw):
        self.add("<%s %s/>" % (tag, attrs(**kw)))

    def open(self, tag, **kw):
        self.add("<%s %s>" % (tag, attrs(**kw)))

    def close(self, tag):
        self.add("</%s>" % tag)

    # paints ---------------------------------------------------------------
    def linear(self, stops, x1=0, y1=0, x2=0, y2=1, user=False):
        gid = self.new_id("g")
        units = ' gradientUnits="userSpaceOnUse"' if user else ""
        s = ['<linearGradient id="%s" x1="%s" y1="%s" x2="%s" y2="%s"%s>'
             % (gid, num(x1), num(y1), num(x2), num(y2), units)]
        s += [self._stop(st) for st in stops]
        s.append("</linearGradient>")
        self.defs.append("".join(s))
        return "url(#%s)" % gid

    def radial(self, stops, cx=0.5, cy=0.5, r=0.5, fx=None, fy=None, user=False):
        gid = self.new_id("g")
        units = ' gradientUnits="userSpaceOnUse"' if user else ""
        focus = ""
        if fx is not None:
            focus = ' fx="%s" fy="%s"' % (num(fx), num(fy))
        s = ['<radialGradient id="%s" cx="%s" cy="%s" r="%s"%s%s>'
             % (gid, num(cx), num(cy), num(r), focus, units)]
        s += [self._stop(st) for st in stops]
        s.append("</radialGradient>")
        self.defs.append("".join(s))
        return "url(#%s)" % gid

    @staticmethod
    def _stop(st):
        off, col = st[0], st[1]
        op = st[2] if len(st) > 2 else 1.0
        extra = "" if op >= 1.0 else ' stop-opacity="%s"' % num(op)
        return '<stop offset="%s" stop-color="%s"%s/>' % (num(off), col, extra)

    def pattern(self, w, h, content):
        pid = self.new_id("p")
        self.defs.append('<pattern id="%s" width="%s" height="%s" patternUnits="userSpaceOnUse">%s</pattern>'
                         % (pid, num(w), num(h), content))
        return "url(#%s)" % pid

    def clip_rect(self, x, y, w, h, r=0):
        cid = self.new_id("c")
        self.defs.append('<clipPath id="%s"><path d="%s"/></clipPath>' % (cid, rounded_rect_d(x, y, w, h, r)))
        return "url(#%s)" % cid

    # shapes ---------------------------------------------------------------
    def rect(self, x, y, w, h, r=0, fill="none", stroke=None, sw=None, opacity=None):
        self.el("path", d=rounded_rect_d(x, y, w, h, r), fill=fill, stroke=stroke,
                stroke_width=None if sw is None else num(sw), opacity=None if opacity is None else num(opacity))

    def circle(self, cx, cy, r, fill="none", stroke=None, sw=None, opacity=None):
        self.el("circle", cx=num(cx), cy=num(cy), r=num(r), fill=fill, stroke=stroke,
                stroke_width=None if sw is None else num(sw), opacity=None if opacity is None else num(opacity))

    def ellipse(self, cx, cy, rx, ry, fill="none", stroke=None, sw=None, opacity=None):
        self.el("ellipse", cx=num(cx), cy=num(cy), rx=num(rx), ry=num(ry), fill=fill, stroke=stroke,
                stroke_width=None if sw is None else num(sw), opacity=None if opacity is None else num(opacity))

    def path(self, d, fill="none", stroke=None, sw=None, opacity=None, cap="round", join="round"):
        self.el("path", d=d, fill=fill, stroke=stroke, stroke_width=None if sw is None else num(sw),
                stroke_linecap=cap if stroke else None, stroke_linejoin=join if stroke else None,
                opacity=None if opacity is None else num(opacity))

    def line(self, x1, y1, x2, y2, stroke, sw, opacity=None, cap="round"):
        self.path(polyline_d([(x1, y1), (x2, y2)]), stroke=stroke, sw=sw, opacity=opacity, cap=cap)

    # output ---------------------------------------------------------------
    def render(self):
        head = ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">'
                % (self.width, self.height, self.width, self.height))
        out = [head]
        if self.defs:
            out.append("<defs>")
            out += self.defs
            out.append("</defs>")
        if self.scale != 1.0:
            out.append('<g transform="scale(%s)">' % num(self.scale))
        out += self.body
        if self.scale != 1.0:
            out.append("</g>")
        out.append("</svg>")
        return "\n".join(out) + "\n"

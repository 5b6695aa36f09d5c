#!/usr/bin/python3
"""Writes the SVG sources of every embedded picture to Resources/ImageSources.

Each SVG carries its pixel size in its width and height; render_images.sh turns
them into the PNGs that the build embeds. Uses the standard library only and
gives the same bytes on every run."""

import os
import sys

sys.dont_write_bytecode = True

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from imagegen import amp, cab, editor, pedals, rack  # noqa: E402

MODULES = [editor, amp, cab, pedals, rack]


def all_images():
    out = {}
    for m in MODULES:
        for name, doc in m.images().items():
            if name in out:
                raise SystemExit("picture defined twice: " + name)
            out[name] = doc
    return out


def main():
    dest = os.path.join(HERE, "..", "Resources", "ImageSources")
    if len(sys.argv) > 1:
        dest = sys.argv[1]
    os.makedirs(dest, exist_ok=True)
    images = all_images()
    wanted = set(n + ".svg" for n in images)
    for f in sorted(os.listdir(dest)):
        if f.endswith(".svg") and f not in wanted:
            os.remove(os.path.join(dest, f))
    for name in sorted(images):
        with open(os.path.join(dest, name + ".svg"), "w", encoding="utf-8", newline="\n") as fh:
            fh.write(images[name].render())
    print("%d sources written to %s" % (len(images), os.path.normpath(dest)))


if __name__ == "__main__":
    main()

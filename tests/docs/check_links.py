#!/usr/bin/python3
"""Checks that every relative link and picture in the README and docs/ resolves.

    check_links.py SOURCE_DIR

A link names a file of the tree (relative to the page), optionally with an
#anchor that must be one of the target page's headings, slugged as the
repository host renders them. Links inside code blocks and links to other
sites are not checked. Prints each broken link and exits 1 when there is one.
"""

import pathlib
import re
import sys

LINK = re.compile(r"!?\[(?:[^\]]|\][^(])*\]\(([^)\s]+)\)")
HEADING = re.compile(r"^#{1,6}\s+(.*?)\s*$")


def prose_lines(text):
    """The lines outside fenced code blocks, with inline code blanked."""
    fenced = False
    for line in text.splitlines():
        if line.lstrip().startswith("```"):
            fenced = not fenced
            continue
        if not fenced:
            yield re.sub(r"`[^`]*`", "``", line)


def slug(heading):
    text = re.sub(r"[^\w\- ]", "", heading.replace("`", "").lower())
    return text.replace(" ", "-")


def anchors(page):
    seen = {}
    result = set()
    for line in prose_lines(page.read_text(encoding="utf-8")):
        m = HEADING.match(line)
        if not m:
            continue
        s = slug(m.group(1))
        n = seen.get(s, 0)
        seen[s] = n + 1
        result.add(s if n == 0 else f"{s}-{n}")
    return result


def broken_links(page, root):
    for line in prose_lines(page.read_text(encoding="utf-8")):
        for target in LINK.findall(line):
            if re.match(r"[a-z]+:", target):
                continue
            path, _, anchor = target.partition("#")
            dest = (page.parent / path).resolve() if path else page.resolve()
            if not dest.exists() or root.resolve() not in dest.parents:
                yield f"{page.relative_to(root)}: {target}: no such file"
            elif anchor and dest.suffix == ".md" and anchor not in anchors(dest):
                yield f"{page.relative_to(root)}: {target}: no such heading"


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root = pathlib.Path(argv[1])
    pages = [root / "README.md", *sorted((root / "docs").rglob("*.md"))]
    problems = [p for page in pages for p in broken_links(page, root)]
    for p in problems:
        print(p)
    print(f"{len(pages)} pages, {len(problems)} broken links")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/python3
"""Checks that every relative link, picture and named file of the README and
docs/ exists.

    check_links.py SOURCE_DIR

A link names a file of the tree (relative to the page), optionally with an
#anchor that must be one of the target page's headings, slugged as the
repository host renders them. A path of the tree in backticks (`src/...`,
`tests/...`) names a file or folder that exists (a program by its source,
`bench/bench_compare` by bench/bench_compare.cpp). Code blocks and links to
other sites are not checked. Prints each broken reference and exits 1 when
there is one.
"""

import pathlib
import re
import sys

LINK = re.compile(r"!?\[(?:[^\]]|\][^(])*\]\(([^)\s]+)\)")
TREE_PATH = re.compile(
    r"`((?:inc|src|io|tools|python|gst|tests|bench|cmake|examples|docs|data)/[^`\s*<{]*)`")
HEADING = re.compile(r"^#{1,6}\s+(.*?)\s*$")


def prose_lines(text):
    """The lines outside fenced code blocks."""
    fenced = False
    for line in text.splitlines():
        if line.lstrip().startswith("```"):
            fenced = not fenced
            continue
        if not fenced:
            yield line


def without_code(line):
    return re.sub(r"`[^`]*`", "``", line)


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
    prose = "\n".join(prose_lines(page.read_text(encoding="utf-8")))
    for path in TREE_PATH.findall(prose):
        named = root / path.split(":")[0]
        if not named.exists() and not named.with_name(named.name + ".cpp").exists():
            yield f"{page.relative_to(root)}: `{path}`: no such file"
    for target in LINK.findall(without_code(prose)):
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

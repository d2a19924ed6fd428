#!/usr/bin/python3
"""Checks that a reference page names everything its front end offers.

    check_reference.py cli TOOL PAGE     every command `TOOL --help` lists, and its options
    check_reference.py python PAGE       every public function, class and parameter of lumora
    check_reference.py gst INSPECT PAGE  every property of `INSPECT lumorapostproc`

Each name must appear on the page in backticks (an option as `--name`, a
parameter as `name` or `name=`). Prints each missing name and exits 1 when
there is one.
"""

import inspect
import re
import subprocess
import sys

# Properties every GStreamer element has from its base classes.
GST_BASE_PROPERTIES = {"name", "parent", "qos"}


def in_backticks(page, name):
    return re.search(r"`[^`]*(?<![\w-])" + re.escape(name) + r"(?![\w-])[^`]*`", page) is not None


def cli_names(tool):
    """The commands `TOOL --help` lists (a build may leave some out), and each
    one's options."""
    listing = subprocess.run([tool, "--help"], capture_output=True, text=True,
                             check=True).stdout
    commands = re.findall(r"^  ([a-z][a-z0-9-]*)\s", listing.split("Subcommands:", 1)[1],
                          re.MULTILINE)
    names = []
    for command in commands:
        names.append(command)
        out = subprocess.run([tool, command, "--help"], capture_output=True, text=True,
                             check=True).stdout
        options = out.split("Options:", 1)[1]
        names += [o for o in re.findall(r"(?<![\w-])--?[a-z][a-z0-9-]*", options)
                  if o not in ("-h", "--help")]
    return names


def python_names():
    import lumora
    import lumora.dask
    import lumora.transforms

    names = []
    callables = [(n, getattr(lumora, n)) for n in lumora.__all__]
    callables += [("Processor.process", lumora.Processor.process),
                  ("transforms.Process", lumora.transforms.Process),
                  ("dask.process_files", lumora.dask.process_files)]
    for qualified, obj in callables:
        names.append(qualified.rsplit(".", 1)[-1])
        for p in inspect.signature(obj).parameters.values():
            if p.name != "self" and p.kind is not p.VAR_KEYWORD:
                names.append(p.name)
    return names + ["__version__"]


def gst_names(inspector):
    out = subprocess.run([inspector, "lumorapostproc"], capture_output=True, text=True,
                         check=True).stdout
    properties = out.split("Element Properties:", 1)[1]
    found = re.findall(r"^  ([a-z][a-z0-9-]*)\s+:", properties, re.MULTILINE)
    return [p for p in found if p not in GST_BASE_PROPERTIES]


def main(argv):
    if len(argv) < 3 or argv[1] not in ("cli", "python", "gst"):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    kind, page_path = argv[1], argv[-1]
    names = {"cli": lambda: cli_names(argv[2]), "python": python_names,
             "gst": lambda: gst_names(argv[2])}[kind]()
    with open(page_path, encoding="utf-8") as f:
        page = f.read()
    missing = sorted({n for n in names if not in_backticks(page, n)})
    for n in missing:
        print(f"{page_path}: {n} is not named")
    print(f"{len(set(names))} names, {len(missing)} missing")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

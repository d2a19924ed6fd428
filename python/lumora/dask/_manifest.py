"""What a batch's outputs were made from, kept beside them, so that a rerun
skips only outputs made from the same input with the same options.

The file `.lumora-manifest` in the output folder holds a first line
"# lumora manifest 1", then one line per output: the 16 hex digits of the
FNV-1a 64 hash of its key, a space, the output's file name. The key is the
compact JSON (sorted keys) of the input's absolute path and every option
that decides the output's bytes, the gamma curve or table as the 768 bytes
the processor gets."""

import json
import os

NAME = ".lumora-manifest"
HEADER = "# lumora manifest 1"
# The hash of a line that forgets its name (the tool journals outputs as they
# land: a later line replaces an earlier one).
FORGOTTEN = "-" * 16


def _fnv1a64(data):
    h = 0xCBF29CE484222325
    for byte in data:
        h = ((h ^ byte) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return f"{h:016x}"


def key(path, ext, settings):
    """The hash of what makes the output of path: settings maps option names
    to JSON-ready values (bytes as hex)."""
    fields = dict(settings, input=os.path.abspath(path), ext=ext)
    text = json.dumps(fields, sort_keys=True, separators=(",", ":"))
    return _fnv1a64(text.encode())


def load(out_dir):
    """{output name: key} of the folder's manifest; empty when there is none
    or it cannot be read (every output is then made again)."""
    try:
        with open(os.path.join(out_dir, NAME), encoding="utf-8") as f:
            lines = f.read().splitlines()
    except (OSError, UnicodeDecodeError):
        return {}
    if not lines or lines[0] != HEADER:
        return {}
    recorded = {}
    for line in lines[1:]:
        digest, _, name = line.partition(" ")
        if digest == FORGOTTEN:
            recorded.pop(name, None)
        elif len(digest) == 16 and name:
            recorded[name] = digest
    return recorded


def save(out_dir, recorded):
    """Writes {output name: key} through a temporary name."""
    path = os.path.join(out_dir, NAME)
    tmp = f"{path}.part{os.getpid()}"
    try:
        with open(tmp, "w", encoding="utf-8") as f:
            f.write(HEADER + "\n")
            for name in sorted(recorded):
                f.write(f"{recorded[name]} {name}\n")
        os.replace(tmp, path)
    except BaseException:
        if os.path.exists(tmp):
            os.remove(tmp)
        raise

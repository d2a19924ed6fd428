"""python3 -m lumora.dask FILES... --out-dir DIR [--scheduler ADDRESS] [options]

Processes the files as tasks on a dask.distributed cluster (a local one
unless --scheduler names a running scheduler), with a progress bar; exit
code 2 when any file failed or another batch is writing into the folder, 1
for bad arguments, 130 when interrupted."""

import argparse
import socket
import sys
import time

import numpy as np

from .. import _files, _lumora
from . import EXTENSIONS, process_files

# How long a named scheduler may take to answer.
CONNECT_SECONDS = 10


class UsageError(Exception):
    pass


class _Parser(argparse.ArgumentParser):
    """Usage errors exit 1, as the lumora tool's do."""

    def error(self, message):
        print(f"lumora: {message} (see --help)", file=sys.stderr)
        sys.exit(1)


def _ints(text, count, what):
    try:
        values = [int(v) for v in text.replace("x", ",").split(",")]
    except ValueError:
        values = []
    if len(values) != count:
        raise argparse.ArgumentTypeError(f"{what}: expected {count} integers, got {text!r}")
    return tuple(values)


def _positive(text):
    try:
        value = int(text)
    except ValueError:
        value = 0
    if value < 1:
        raise argparse.ArgumentTypeError(f"expected a whole number of at least 1, got {text!r}")
    return value


def read_lut(path):
    """The tool's LUT file (256 bytes, or 256 numbers 0 to 255) as a table."""
    _files.check_readable(path)
    try:
        return np.frombuffer(_lumora.read_lut(path), np.uint8)
    except ValueError as e:
        raise UsageError(str(e)) from None


def _parser():
    p = _Parser(prog="python3 -m lumora.dask", description=__doc__.split("\n\n")[1])
    p.add_argument("files", nargs="+", help="input images (PNG, JPEG, PGM or PPM)")
    p.add_argument("--out-dir", required=True, help="folder for the outputs (created if missing)")
    p.add_argument("--scheduler", help="address of a running dask scheduler, e.g. tcp://host:8786")
    p.add_argument("--workers", type=_positive,
                   help="worker processes of the local cluster (default: one per core)")
    p.add_argument("--ext", choices=EXTENSIONS, default="png", help="output format (default png)")
    p.add_argument("--size", type=lambda t: _ints(t, 2, "--size"), help="output WIDTHxHEIGHT after rotation")
    p.add_argument("--rotate", type=int, choices=(0, 90, 180, 270), default=0,
                   help="clockwise rotation in degrees: 0, 90, 180 or 270")
    for ch in "rgb":
        p.add_argument(f"--wb-{ch}", type=lambda t: _ints(t, 4, "--wb"), metavar="SUB,ADD,GAIN,SHIFT",
                       help=f"white balance of {ch.upper()} (default 0,0,128,7; shift 0 to 7)")
    curve = p.add_mutually_exclusive_group()
    curve.add_argument("--gamma", type=float, help="gamma curve round(255 (x/255)^(1/G)), G finite and above 0")
    curve.add_argument("--lut", help="LUT file: 256 bytes, or 256 numbers 0..255")
    p.add_argument("--edge", choices=("extend", "compliant"), default="extend",
                   help="beyond the image's edges: extend (repeat the edge, the default) or "
                        "compliant (the processor's defined bytes, darker outermost pixels)")
    modes = p.add_mutually_exclusive_group()
    modes.add_argument("--fit", action="store_true", help="keep the aspect: scale into the size, pad around")
    modes.add_argument("--fill", action="store_true", help="keep the aspect: fill the size, crop the excess")
    p.add_argument("--pad", choices=("zero", "gray", "extend"), default="gray", help="padding of --fit")
    p.add_argument("--quality", type=int, default=92, help="JPEG output quality, 1 to 100")
    p.add_argument("--subsampling", choices=("444", "420"), default="444", help="JPEG output chroma")
    p.add_argument("--overwrite", action="store_true",
                   help="make every output again, even those already made with these options")
    return p


class ProgressBar:
    """A redrawn bar on a terminal, one line per file otherwise; failures always."""

    def __init__(self, stream):
        self.stream = stream
        self.tty = stream.isatty()

    def __call__(self, done, total, entry):
        if entry["error"]:
            if self.tty:
                self.stream.write("\r\033[K")
            self.stream.write(f"lumora: {entry['path']}: {entry['error']} (skipped)\n")
        elif not self.tty:
            what = "already done" if entry["skipped"] else "done"
            self.stream.write(f"{entry['path']} -> {entry['output']}: {what}\n")
        if self.tty:
            filled = 30 * done // total
            self.stream.write(f"\r[{'#' * filled}{' ' * (30 - filled)}] {done}/{total}")
            if done == total:
                self.stream.write("\n")
        self.stream.flush()


def _options(args):
    options = {"rotate": args.rotate, "mode": "fit" if args.fit else "fill" if args.fill else "stretch",
               "pad": args.pad, "edge": args.edge, "quality": args.quality,
               "subsampling": args.subsampling, "overwrite": args.overwrite}
    if args.size:
        options["size"] = args.size
    if args.gamma is not None:
        options["gamma"] = args.gamma
    if args.lut is not None:
        options["lut"] = read_lut(args.lut)
    if args.wb_r or args.wb_g or args.wb_b:
        unity = (0, 0, 128, 7)
        options["wb"] = (args.wb_r or unity, args.wb_g or unity, args.wb_b or unity)
    return options


def _connect(address):
    """A client of the named scheduler; a refused or silent address fails
    within CONNECT_SECONDS, saying so."""
    from distributed import Client
    from distributed.comm import parse_address
    from distributed.comm.addressing import parse_host_port

    try:
        scheme, location = parse_address(address)
        if scheme in ("tcp", "tls"):
            # dask keeps retrying a refused address until its timeout; ask once first.
            socket.create_connection(parse_host_port(location), timeout=CONNECT_SECONDS).close()
        return Client(address, timeout=CONNECT_SECONDS)
    except (OSError, ValueError, TypeError) as e:
        raise UsageError(f"cannot reach the scheduler at {address}: {e}") from None


def main(argv=None):
    args = _parser().parse_args(argv)
    client = None
    try:
        options = _options(args)
        if args.scheduler:
            client = _connect(args.scheduler)
        start = time.monotonic()
        entries = process_files(args.files, args.out_dir, client=client, ext=args.ext,
                                workers=args.workers, progress=ProgressBar(sys.stderr), **options)
    except (UsageError, TypeError, ValueError, OSError) as e:
        busy = isinstance(e, BlockingIOError)  # another batch holds the folder, as the tool says
        if isinstance(e, OSError) and e.strerror and e.filename is not None:
            e = f"{e.filename}: {e.strerror}"
        print(f"lumora: {e}", file=sys.stderr)
        return 2 if busy else 1
    except KeyboardInterrupt:
        print("\nlumora: interrupted", file=sys.stderr)
        return 130
    finally:
        if client is not None:
            client.close()
    failed = sum(1 for e in entries if e["error"])
    before = sum(1 for e in entries if e["skipped"])
    summary = f"{len(entries) - failed - before} processed, {failed} failed"
    if before:
        summary += f", {before} done before with these options (--overwrite redoes them)"
    print(f"{summary}, {time.monotonic() - start:.2f} s in all")
    return 2 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

"""python3 -m lumora.dask FILES... --out-dir DIR [--scheduler ADDRESS] [options]

Processes the files as tasks on a dask.distributed cluster (a local one
unless --scheduler names a running scheduler), with a progress bar; exit
code 2 when any file failed."""

import argparse
import sys
import time

from . import EXTENSIONS, process_files


def _ints(text, count, what):
    try:
        values = [int(v) for v in text.replace("x", ",").split(",")]
    except ValueError:
        values = []
    if len(values) != count:
        raise argparse.ArgumentTypeError(f"{what}: expected {count} integers, got {text!r}")
    return tuple(values)


def _parser():
    p = argparse.ArgumentParser(prog="python3 -m lumora.dask", description=__doc__.split("\n\n")[1])
    p.add_argument("files", nargs="+", help="input images (PNG, PGM or PPM)")
    p.add_argument("--out-dir", required=True, help="folder for the outputs (created if missing)")
    p.add_argument("--scheduler", help="address of a running dask scheduler, e.g. tcp://host:8786")
    p.add_argument("--workers", type=int, help="worker processes of the local cluster (default: cores)")
    p.add_argument("--ext", choices=EXTENSIONS, default="png", help="output format (default png)")
    p.add_argument("--size", type=lambda t: _ints(t, 2, "--size"), help="output WIDTHxHEIGHT after rotation")
    p.add_argument("--rotate", type=int, default=0, help="clockwise rotation in degrees")
    for ch in "rgb":
        p.add_argument(f"--wb-{ch}", type=lambda t: _ints(t, 4, "--wb"), metavar="SUB,ADD,GAIN,SHIFT",
                       help=f"white balance of {ch.upper()} (default 0,0,128,7)")
    p.add_argument("--gamma", type=float, help="gamma curve round(255 (x/255)^(1/G))")
    modes = p.add_mutually_exclusive_group()
    modes.add_argument("--fit", action="store_true", help="keep the aspect: scale into the size, pad around")
    modes.add_argument("--fill", action="store_true", help="keep the aspect: fill the size, crop the excess")
    p.add_argument("--pad", choices=("zero", "gray", "extend"), default="gray", help="padding of --fit")
    p.add_argument("--quality", type=int, default=92, help="JPEG output quality, 1 to 100")
    p.add_argument("--subsampling", choices=("444", "420"), default="444", help="JPEG output chroma")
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


def main(argv=None):
    args = _parser().parse_args(argv)
    options = {"rotate": args.rotate, "mode": "fit" if args.fit else "fill" if args.fill else "stretch",
               "pad": args.pad, "quality": args.quality, "subsampling": args.subsampling}
    if args.size:
        options["size"] = args.size
    if args.gamma is not None:
        options["gamma"] = args.gamma
    if args.wb_r or args.wb_g or args.wb_b:
        unity = (0, 0, 128, 7)
        options["wb"] = (args.wb_r or unity, args.wb_g or unity, args.wb_b or unity)
    client = None
    if args.scheduler:
        from dask.distributed import Client

        client = Client(args.scheduler)
    start = time.monotonic()
    try:
        entries = process_files(args.files, args.out_dir, client=client, ext=args.ext,
                                workers=args.workers, progress=ProgressBar(sys.stderr), **options)
    except (TypeError, ValueError, OSError) as e:
        print(f"lumora: {e}", file=sys.stderr)
        return 1
    finally:
        if client is not None:
            client.close()
    failed = sum(1 for e in entries if e["error"])
    print(f"{len(entries) - failed} processed, {failed} failed, {time.monotonic() - start:.2f} s")
    return 2 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

"""Dataset-sized batches on a dask.distributed cluster.

    from lumora.dask import process_files
    entries = process_files(paths, "out", size=(224, 224), gamma=1.2)

Each file is one task: read, process, write. Outputs are named as
`lumora batch` names them; each is written to a temporary name and renamed
into place, so an output that exists is complete, and running the same
batch again skips it. A file that fails comes back as a failed entry with
its reason; the others go on. Tasks of a worker that dies run again on
another worker.
"""

import glob
import os

from .. import _lumora, _settings, process, read_image, write_image

__all__ = ["process_files"]

EXTENSIONS = ("png", "jpg", "ppm", "raw")


def _write_raw(path, planes):
    tmp = f"{path}.part{os.getpid()}"
    try:
        with open(tmp, "wb") as f:
            f.write(planes.tobytes())
        os.replace(tmp, path)
    except BaseException:
        if os.path.exists(tmp):
            os.remove(tmp)
        raise


def process_file(path, output, options):
    """One task: the entry for path. Never raises for a bad file."""
    entry = {"path": path, "output": output, "error": None, "skipped": False}
    if os.path.exists(output):
        entry["skipped"] = True
        return entry
    try:
        rgb = read_image(path)
        if rgb.ndim == 2:  # grey feeds R, G and B, as in the tool
            rgb = rgb[:, :, None].repeat(3, axis=2)
        raw = output.endswith(".raw")
        writing = {k: options[k] for k in ("quality", "subsampling") if k in options}
        processing = {k: v for k, v in options.items() if k not in writing}
        out = process(rgb, layout="chw" if raw else "hwc", **processing)
        if raw:
            _write_raw(output, out)
        else:
            write_image(output, out, **writing)
    except (OSError, ValueError, TypeError, MemoryError) as e:
        entry["output"] = None
        reason = str(e)
        entry["error"] = reason[len(path) + 2:] if reason.startswith(path + ": ") else reason
    return entry


def _check_options(options):
    allowed = {"size", "rotate", "wb", "gamma", "lut", "edge", "mode", "pad", "quality",
               "subsampling"}
    unknown = set(options) - allowed
    if unknown:
        raise TypeError(f"unknown process options: {', '.join(sorted(unknown))}")
    # Bad values are refused here, before any task runs.
    if options.get("size") is not None:
        _settings.size_pair(options["size"])
    _settings.rotation(options.get("rotate", 0))
    _settings.processor_edge(options.get("edge", "extend"))
    _settings.wb_bytes(options.get("wb"))
    _settings.lut_bytes(options.get("gamma"), options.get("lut"))
    _settings.mode_and_pad(options.get("mode", "stretch"), options.get("pad", "gray"))
    _settings.jpeg_options(options.get("quality", 92), options.get("subsampling", "444"))


def _remove_leftovers(outputs):
    """Temporary files of tasks that died while writing."""
    for out in outputs:
        for tmp in glob.glob(glob.escape(out) + ".part*"):
            try:
                os.remove(tmp)
            except OSError:
                pass


def _local_client(workers):
    from dask.distributed import Client, LocalCluster

    cluster = LocalCluster(n_workers=workers or os.cpu_count(), threads_per_worker=1,
                           processes=True, dashboard_address=None)
    return Client(cluster)


def process_files(paths, out_dir, *, client=None, ext="png", workers=None, progress=None,
                  **process_options):
    """read -> process -> write for every path, as tasks on a cluster.

    client: a dask.distributed Client; None starts a LocalCluster of
    `workers` processes (default: one per core) for this call. ext: "png",
    "jpg", "ppm" or "raw" (the three planes one after the other).
    process_options: size, rotate, wb, gamma, lut, edge, mode, pad as for
    lumora.process, quality and subsampling as for lumora.write_image. progress: called as
    progress(done, total, entry) on this thread as each file finishes.

    Returns one dict per path, in order: path, output (None when that file
    failed), error (None, or the reason in words) and skipped (the output
    was already there).
    """
    if ext not in EXTENSIONS:
        raise ValueError(f"ext must be one of {', '.join(EXTENSIONS)}, got {ext!r}")
    _check_options(process_options)
    paths = [os.fspath(p) for p in paths]
    out_dir = os.fspath(out_dir)
    os.makedirs(out_dir, exist_ok=True)
    outputs = _lumora.batch_output_paths(paths, out_dir, ext)
    if not paths:
        return []
    own_client = client is None
    if own_client:
        client = _local_client(workers)
    try:
        return _run(client, paths, outputs, process_options, progress)
    finally:
        if own_client:
            cluster = client.cluster
            client.close()
            cluster.close()


def _run(client, paths, outputs, options, progress):
    from dask.distributed import as_completed

    futures = client.map(process_file, paths, outputs, [options] * len(paths), pure=False)
    index = {f.key: i for i, f in enumerate(futures)}
    entries = [None] * len(paths)
    for done, future in enumerate(as_completed(futures), start=1):
        i = index[future.key]
        try:
            entries[i] = future.result()
        except Exception as e:  # the task itself could not run, e.g. its workers kept dying
            entries[i] = {"path": paths[i], "output": None, "error": f"task failed: {e}",
                          "skipped": False}
        if progress is not None:
            progress(done, len(paths), entries[i])
    _remove_leftovers(outputs)
    return entries

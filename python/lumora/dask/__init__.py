"""Dataset-sized batches on a dask.distributed cluster.

    from lumora.dask import process_files
    entries = process_files(paths, "out", size=(224, 224), gamma=1.2)

Each file is one task: read, process, write. Outputs are named as
`lumora batch` names them; each is written to a temporary name and renamed
into place, so an output that exists is complete. The folder's manifest
(see _manifest) records what each output was made from, each record synced
to the disk as its output lands: running the batch again, also after the
first run was killed outright, skips the outputs made from the same input
with the same options and makes the others again. A batch holds its folder
while it runs: a second one into the same folder (or a `lumora batch`) is
refused. A file that fails comes back as a failed entry with its reason;
the others go on. Tasks of a worker that dies run again on another worker.
"""

import errno
import glob
import logging
import multiprocessing.resource_tracker
import os
import signal
import sys
import threading

from .. import _files, _lumora, _settings, process, read_image, write_image
from . import _manifest
from ._videos import checked_selection, checked_video_options, process_video

__all__ = ["process_files", "process_videos"]

EXTENSIONS = ("png", "jpg", "ppm", "raw")
# Where a local cluster's scheduler serves HTTP.
LOOPBACK_ANY_PORT = "127.0.0.1:0"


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
        entry["error"] = _reason(e, path)
    return entry


def _checked_settings(options, ext):
    """The options as they decide the bytes (the manifest's key), every
    value refused here, before any task runs."""
    allowed = {"size", "rotate", "wb", "gamma", "lut", "edge", "mode", "pad", "quality",
               "subsampling"}
    unknown = set(options) - allowed
    if unknown:
        raise TypeError(f"unknown process options: {', '.join(sorted(unknown))}")
    size = options.get("size")
    settings = {
        "size": None if size is None else list(_settings.size_pair(size)),
        "rotate": _settings.rotation(options.get("rotate", 0)),
        "edge": _settings.processor_edge(options.get("edge", "extend")),
        "wb": _settings.wb_bytes(options.get("wb")).hex(),
        "lut": _settings.lut_bytes(options.get("gamma"), options.get("lut")).hex(),
        "mode_pad": list(_settings.mode_and_pad(options.get("mode", "stretch"),
                                                options.get("pad", "gray"))),
    }
    jpeg = _settings.jpeg_options(options.get("quality", 92), options.get("subsampling", "444"))
    if ext == "jpg":
        settings["jpeg"] = list(jpeg)
    return settings


def _remove_leftovers(outputs):
    """Temporary files of tasks that died while writing."""
    for out in outputs:
        for tmp in glob.glob(glob.escape(out) + ".part*"):
            try:
                os.remove(tmp)
            except OSError:
                pass


def _reason(e, path):
    """Why the file failed, in the words `lumora batch` uses (the entry names the path)."""
    if isinstance(e, OSError) and e.strerror and e.filename is not None:
        if e.filename == path:
            return f"cannot open for reading: {e.strerror}"
        return f"cannot write {e.filename}: {e.strerror}"
    reason = str(e)
    return reason[len(path) + 2:] if reason.startswith(path + ": ") else reason


def _check_workers(workers, client):
    if workers is None:
        return
    if client is not None:
        raise ValueError("workers sizes the local cluster; a client brings its own")
    # Beyond a few per core a local cluster only multiplies its start-up.
    _settings.int_in(workers, "workers", 1, 1024)


def _start_local_client(workers, started):
    from dask.distributed import Client, LocalCluster

    # Its warnings (a gather retried as Ctrl-C lands, a worker restarted)
    # are about a cluster this call tears down; each file's fate is in its
    # entry. Without a dashboard the scheduler still serves HTTP, by default
    # on port 8787 of every interface, warning when another program holds
    # it: a port the system picks, on loopback, is free and private.
    cluster = LocalCluster(n_workers=workers or _settings.all_cores(), threads_per_worker=1,
                           processes=True, dashboard_address=None,
                           scheduler_kwargs={"dashboard_address": LOOPBACK_ANY_PORT},
                           silence_logs=logging.ERROR)
    try:
        started["client"] = Client(cluster)
    except BaseException:
        cluster.close()
        raise


def _local_client(workers, started):
    """A client of a new local cluster in started["client"] (there also when
    an interruption comes as it returns, so the caller closes it).

    The worker processes start with Ctrl-C ignored (an ignored signal stays
    ignored in children, also across exec): the terminal sends it to all of
    them, and this process alone should answer, by closing the cluster, not
    each worker with its traceback. So that a Ctrl-C during the start (a
    second or two) is not lost with them, this thread blocks it, which keeps
    it pending, and waits for it while another thread starts the cluster;
    threads started meanwhile inherit the block, so the signal stays with
    this one. The start cannot be cut short (dask hangs when its workers
    die as they start): it is waited for, then the cluster is closed."""
    if threading.current_thread() is not threading.main_thread():
        _start_local_client(workers, started)  # signals belong to the main thread
        return
    failure = []

    def start():
        try:
            _start_local_client(workers, started)
        except BaseException as e:
            failure.append(e)

    # multiprocessing's resource tracker, started on first use from the
    # thread that uses it, unblocks SIGINT in that thread after spawning it,
    # where an ignored Ctrl-C would vanish: started here first, it is not
    # started again.
    multiprocessing.resource_tracker.ensure_running()
    was_blocked = signal.SIGINT in signal.pthread_sigmask(signal.SIG_BLOCK, [])
    previous = signal.getsignal(signal.SIGINT)
    interrupted = False
    try:
        try:
            signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT})
            # A Ctrl-C already taken but not yet raised is raised on entering
            # a Python function, before its handler is replaced.
            _no_op()
        except KeyboardInterrupt:
            interrupted = True
        # One pending now would be dropped with the handler: taken first.
        interrupted = _take_pending_sigint() or interrupted
        if not interrupted:
            signal.signal(signal.SIGINT, signal.SIG_IGN)
            thread = threading.Thread(target=start, name="lumora-cluster-start", daemon=True)
            thread.start()
            while thread.is_alive() and not interrupted:
                thread.join(0.02)
                interrupted = _take_pending_sigint()
            thread.join()
            signal.signal(signal.SIGINT, previous)
            interrupted = _take_pending_sigint() or interrupted
    finally:
        signal.signal(signal.SIGINT, previous)
        if not was_blocked:
            signal.pthread_sigmask(signal.SIG_UNBLOCK, {signal.SIGINT})
    if failure:
        raise failure[0]
    if interrupted:
        raise KeyboardInterrupt


def _no_op():
    pass


def _take_pending_sigint():
    """Whether a Ctrl-C is pending (SIGINT blocked), taking it. sigpending and
    sigwait, not sigtimedwait, which returns a made-up signal when another
    signal interrupts it as its time runs out."""
    if signal.SIGINT not in signal.sigpending():
        return False
    signal.sigwait({signal.SIGINT})
    return True


def process_files(paths, out_dir, *, client=None, ext="png", workers=None, progress=None,
                  overwrite=False, **process_options):
    """read -> process -> write for every path, as tasks on a cluster.

    client: a dask.distributed Client; None starts a LocalCluster of
    `workers` processes (1 to 1024; default: one per core this process may
    use) for this call. Scripts that start one need the
    `if __name__ == "__main__":` guard (its workers import the script). ext: "png",
    "jpg", "ppm" or "raw" (the three planes one after the other).
    process_options: size, rotate, wb, gamma, lut, edge, mode, pad as for
    lumora.process, quality and subsampling as for lumora.write_image. progress: called as
    progress(done, total, entry) on this thread as each file finishes.

    Returns one dict per path, in order: path, output (None when that file
    failed), error (None, or the reason in words) and skipped (the output
    was already made from that input with these options; overwrite=True
    makes every output again).
    """
    if ext not in EXTENSIONS:
        raise ValueError(f"ext must be one of {', '.join(EXTENSIONS)}, got {ext!r}")
    _check_workers(workers, client)
    settings = _checked_settings(process_options, ext)
    return _batch(paths, out_dir, ext, settings, process_file, process_options, client=client,
                  workers=workers, progress=progress, overwrite=overwrite)


def process_videos(paths, out_dir, *, every=None, fps=None, indices=None, client=None,
                   workers=None, progress=None, overwrite=False, **options):
    """One .npy per video, (N, C, H, W), of the frames chosen: every Nth
    (every), those shown at fps per second from time 0 (fps) or these
    (indices, negative ones from the end); every frame by default.

    options: VideoReader's, size required; layout defaults to "chw" and
    decode_threads to 1 (the workers fill the cores). client, workers,
    progress and overwrite are process_files's, and so are the outputs'
    names (the stem plus .npy), the manifest and the resumption. Entries
    also carry frames: the frames written, None when skipped or failed. A
    video that cannot be read, or lacks a frame asked for, is a failed
    entry, and leaves no file.
    """
    _check_workers(workers, client)
    options, settings = checked_video_options(options)
    selection = checked_selection(every, fps, indices)
    settings["frames"] = list(selection)
    return _batch(paths, out_dir, "npy", settings, process_video, (options, selection),
                  client=client, workers=workers, progress=progress, overwrite=overwrite,
                  fields={"frames": None})


def _batch(paths, out_dir, ext, settings, task, options, *, client, workers, progress, overwrite,
           fields=None):
    """The shared run of process_files and process_videos: names the
    outputs, skips those the manifest says were made with these settings,
    runs task(path, output, options) for the others and records what was
    made, also when interrupted. fields: the task's own entry fields, as an
    entry the task did not make has them."""
    fields = fields or {}
    if isinstance(paths, (str, bytes)):
        raise TypeError("paths must be a list of file names, not one name")
    paths = [os.fsdecode(p) for p in paths]
    out_dir = _files.path_text(out_dir, "out_dir")
    if os.path.exists(out_dir) and not os.path.isdir(out_dir):
        raise NotADirectoryError(errno.ENOTDIR, os.strerror(errno.ENOTDIR), out_dir)
    os.makedirs(out_dir, exist_ok=True)
    outputs = _lumora.batch_output_paths(paths, out_dir, ext)
    keys = [_manifest.key(p, ext, settings) for p in paths]
    with _manifest.OutputFolder(out_dir) as folder:
        done = [not overwrite and folder.done(out, k) for out, k in zip(outputs, keys)]
        entries = [{"path": p, "output": out, "error": None, "skipped": True, **fields} if d
                   else None for p, out, d in zip(paths, outputs, done)]
        todo = [i for i, d in enumerate(done) if not d]
        if progress is not None:
            for count, entry in enumerate((e for e in entries if e is not None), start=1):
                progress(count, len(paths), entry)
        if not todo:
            return entries
        for i in todo:
            folder.forget(outputs[i])
        started = {"client": client}
        try:
            if client is None:
                _local_client(workers, started)
            _run(started["client"], task, paths, outputs, keys, todo, entries, options,
                 progress, folder, fields)
            return entries
        finally:
            if client is None and started["client"] is not None:
                _close(started["client"], interrupted=sys.exc_info()[0] is not None)


def _close(client, interrupted):
    """Closes a client and its local cluster; after an interruption without
    the scheduler's complaints about the tasks it was running."""
    logger = logging.getLogger("distributed")
    level = logger.level
    if interrupted:
        logger.setLevel(logging.CRITICAL)
    try:
        cluster = client.cluster
        client.close()
        cluster.close()
    finally:
        logger.setLevel(level)


def _run(client, task, paths, outputs, keys, todo, entries, options, progress, folder, fields):
    """Fills entries[i] for every i in todo, the others being done already,
    recording each output in the folder's manifest as it lands."""
    from dask.distributed import as_completed

    total = len(entries)
    done = total - len(todo)
    futures = client.map(task, [paths[i] for i in todo], [outputs[i] for i in todo],
                         [options] * len(todo), pure=False)
    index = {f.key: i for f, i in zip(futures, todo)}
    try:
        for future in as_completed(futures):
            i = index[future.key]
            try:
                entries[i] = future.result()
            except Exception as e:  # the task itself could not run, e.g. its workers kept dying
                entries[i] = {"path": paths[i], "output": None, "error": f"task failed: {e}",
                              "skipped": False, **fields}
            if entries[i]["error"] is None:
                folder.record(outputs[i], keys[i])
            done += 1
            if progress is not None:
                progress(done, total, entries[i])
    finally:
        client.cancel([f for f in futures if not f.done()])
        _remove_leftovers(outputs)

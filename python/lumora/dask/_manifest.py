"""What a batch's outputs were made from, kept beside them, so that a rerun
skips only outputs made from the same input with the same options; and the
batch's hold on its folder while it runs.

The file `.lumora-manifest` in the output folder holds a first line
"# lumora manifest 1", then one line per output: the 16 hex digits of the
FNV-1a 64 hash of its key, a space, the output's file name. The key is the
compact JSON (sorted keys) of the input's absolute path and every option
that decides the output's bytes, the gamma curve or table as the 768 bytes
the processor gets. `lumora batch` keeps the same file in the same way
(tools/batch_manifest.h), so each resumes the other's folder and each
refuses to run into a folder the other is writing."""

import errno
import fcntl
import json
import os

NAME = ".lumora-manifest"
HEADER = "# lumora manifest 1"
# The hash of a line that forgets its name (a later line replaces an earlier one).
FORGOTTEN = "-" * 16
BUSY = ("another lumora batch is writing into this folder; wait for it to finish, or choose "
        "another output folder")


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


def sync_file(path):
    """The file's bytes on the disk, before anything records that it exists."""
    fd = os.open(path, os.O_RDONLY)
    try:
        os.fsync(fd)
    finally:
        os.close(fd)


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
            f.flush()
            os.fsync(f.fileno())
        os.replace(tmp, path)
    except BaseException:
        if os.path.exists(tmp):
            os.remove(tmp)
        raise


class OutputFolder:
    """A batch's hold on its output folder while it runs:

        with OutputFolder(out_dir) as folder:
            if not folder.done(output, k):
                folder.forget(output)
                ...make output...
                folder.record(output, k)

    Opening takes an exclusive flock on the folder itself (the one
    `lumora batch` takes; the kernel drops it however the process ends) and
    refuses with BlockingIOError while another run holds it. Each finished
    output is synced, then its line appended and synced, so a run killed
    outright keeps the record of every output it finished; closing writes
    the records once more, one line per output, and lets the folder go."""

    def __init__(self, out_dir):
        self.out_dir = os.fspath(out_dir)
        self._lock = os.open(self.out_dir, os.O_RDONLY | os.O_DIRECTORY)
        try:
            fcntl.flock(self._lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            os.close(self._lock)
            raise BlockingIOError(errno.EWOULDBLOCK, BUSY, self.out_dir) from None
        try:
            self.recorded = load(self.out_dir)
            save(self.out_dir, self.recorded)
            self._journal = os.open(os.path.join(self.out_dir, NAME), os.O_WRONLY | os.O_APPEND)
        except BaseException:
            os.close(self._lock)
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def done(self, output, k):
        """The output exists and was made with key k."""
        return os.path.isfile(output) and self.recorded.get(os.path.basename(output)) == k

    def forget(self, output):
        """Before an output is made again: its old record no longer holds."""
        if self.recorded.pop(os.path.basename(output), None) is not None:
            self._append(FORGOTTEN, os.path.basename(output))

    def record(self, output, k):
        """A finished output, its bytes synced first."""
        sync_file(output)
        self.recorded[os.path.basename(output)] = k
        self._append(k, os.path.basename(output))

    def _append(self, digest, name):
        # One write of the whole line, so a kill never leaves half of one
        # before the next.
        os.write(self._journal, f"{digest} {name}\n".encode())
        os.fdatasync(self._journal)

    def close(self):
        if self._lock < 0:
            return
        try:
            os.close(self._journal)
            save(self.out_dir, self.recorded)
        finally:
            os.close(self._lock)
            self._lock = -1

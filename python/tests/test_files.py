import os
import re

import numpy as np
import pytest

import lumora


@pytest.mark.parametrize("name,channels", [("a.png", 3), ("b.png", 1), ("c.ppm", 3), ("d.pgm", 1)])
def test_files_round_trip(tmp_path, noise, name, channels):
    img = noise if channels == 3 else noise[:, :, 2]
    lumora.write_image(tmp_path / name, img)
    back = lumora.read_image(tmp_path / name)
    assert np.array_equal(back, img) and back.flags.owndata
    assert os.listdir(tmp_path) == [name]


def test_jpeg_files_follow_the_tool(tool, tmp_path, photo):
    lumora.write_image(tmp_path / "in.png", photo)
    tool("scale", tmp_path / "in.png", tmp_path / "tool.jpg", "--quality", "80", "--subsampling", "420")
    lumora.write_image(tmp_path / "mine.jpg", photo, quality=80, subsampling="420")
    assert (tmp_path / "mine.jpg").read_bytes() == (tmp_path / "tool.jpg").read_bytes()
    back = lumora.read_image(tmp_path / "mine.jpg")
    assert back.shape == photo.shape and np.abs(back.astype(int) - photo).mean() < 8
    with pytest.raises(ValueError, match="quality"):
        lumora.write_image(tmp_path / "q.jpg", photo, quality=0)
    with pytest.raises(ValueError, match="subsampling"):
        lumora.write_image(tmp_path / "q.jpg", photo, subsampling="422")


def test_one_channel_arrays_and_views_are_written_as_they_look(tmp_path, noise):
    lumora.write_image(tmp_path / "v.png", noise[::2, ::-3])
    assert np.array_equal(lumora.read_image(tmp_path / "v.png"), noise[::2, ::-3])
    lumora.write_image(tmp_path / "g.png", noise[:, :, :1])
    assert np.array_equal(lumora.read_image(tmp_path / "g.png"), noise[:, :, 0])


def test_unreadable_files_raise_os_error(tmp_path):
    (tmp_path / "junk.png").write_bytes(b"not an image at all")
    with pytest.raises(OSError, match="not a PNG, JPEG, PGM or PPM"):
        lumora.read_image(tmp_path / "junk.png")
    (tmp_path / "cut.png").write_bytes((lumora_photo_bytes())[:5000])
    with pytest.raises(OSError, match="cut.png"):
        lumora.read_image(tmp_path / "cut.png")


def lumora_photo_bytes():
    from conftest import PHOTO

    return PHOTO.read_bytes()


def test_failed_writes_leave_nothing(tmp_path, noise):
    with pytest.raises(ValueError, match="unknown output format"):
        lumora.write_image(tmp_path / "x.gif", noise)
    with pytest.raises(ValueError, match="grey images only"):
        lumora.write_image(tmp_path / "x.pgm", noise)
    with pytest.raises(OSError):
        lumora.write_image(tmp_path / "no" / "such" / "dir.png", noise)
    assert os.listdir(tmp_path) == []


def test_batch_names_follow_the_tool():
    names = lumora._lumora.batch_output_paths(["a/x.png", "b/x.png", "y.ppm", "c/x.pgm"], "out", "png")
    assert names == ["out/x.png", "out/x_2.png", "out/y.png", "out/x_3.png"]


def test_file_errors_are_the_os_error_of_open(tmp_path, noise):
    locked = tmp_path / "locked"
    locked.mkdir()
    (locked / "x.png").write_bytes(b"")
    locked.chmod(0)
    running_as_root = os.access(locked, os.R_OK)
    cases = [
        (lambda: lumora.read_image(tmp_path / "missing.png"), FileNotFoundError, "missing.png"),
        (lambda: lumora.read_image(tmp_path), IsADirectoryError, str(tmp_path)),
        (lambda: lumora.write_image(tmp_path, noise), IsADirectoryError, str(tmp_path)),
        (lambda: lumora.write_image(tmp_path / "no" / "x.png", noise), FileNotFoundError, "x.png"),
    ]
    if not running_as_root:  # root reads and writes whatever the mode says
        cases += [(lambda: lumora.read_image(locked / "x.png"), PermissionError, "x.png"),
                  (lambda: lumora.write_image(locked / "y.png", noise), PermissionError, "y.png")]
    try:
        for call, error, name in cases:
            with pytest.raises(error) as raised:
                call()
            assert raised.value.errno and raised.value.strerror and name in raised.value.filename
    finally:
        locked.chmod(0o755)
    assert sorted(os.listdir(tmp_path)) == ["locked"]


def test_paths_may_be_str_bytes_or_path_like(tmp_path, noise):
    for path in (str(tmp_path / "a.png"), os.fsencode(tmp_path / "b.png"), tmp_path / "c.png"):
        lumora.write_image(path, noise)
        assert np.array_equal(lumora.read_image(path), noise)
    for bad in (None, 3):
        with pytest.raises(TypeError, match="path must be a file name or the image"):
            lumora.read_image(bad)
        with pytest.raises(TypeError, match="path must be a str, bytes or os.PathLike"):
            lumora.write_image(bad, noise)


@pytest.mark.parametrize("arr,words", [
    (np.zeros((8, 8, 2), np.uint8), "must be (H, W), (H, W, 1) or (H, W, 3), got shape (8, 8, 2)"),
    (np.zeros((8, 8, 4), np.uint8), "must be (H, W), (H, W, 1) or (H, W, 3), got shape (8, 8, 4)"),
    (np.zeros((3, 600, 960), np.uint8), "a (3, H, W) planar array? pass arr.transpose(1, 2, 0)"),
])
def test_write_image_names_the_shapes_it_takes(tmp_path, arr, words):
    with pytest.raises(ValueError, match=re.escape(words)):
        lumora.write_image(tmp_path / "x.png", arr)


def test_version_is_the_tools_and_the_projects(tool):
    from conftest import REPO

    project = re.search(r"project\(lumora_postproc VERSION ([0-9.]+)",
                        (REPO / "CMakeLists.txt").read_text()).group(1)
    assert lumora.__version__ == project
    assert tool("--version").stdout.strip() == f"lumora {project}"


@pytest.mark.parametrize("ext", ["png", "jpg", "pgm", "ppm"])
@pytest.mark.parametrize("wrap", [
    bytes, bytearray, memoryview, lambda d: np.frombuffer(d, np.uint8), __import__("io").BytesIO,
], ids=["bytes", "bytearray", "memoryview", "ndarray", "BytesIO"])
def test_image_data_reads_as_its_file_does(tmp_path, noise, ext, wrap):
    path = tmp_path / f"a.{ext}"
    lumora.write_image(path, noise[..., 1] if ext == "pgm" else noise)
    assert np.array_equal(lumora.read_image(wrap(path.read_bytes())), lumora.read_image(path))


def test_image_data_from_a_tar_shard_and_its_refusals(tmp_path, photo):
    import io
    import tarfile

    lumora.write_image(tmp_path / "a.png", photo)
    with tarfile.open(tmp_path / "shard.tar", "w") as tar:
        tar.add(tmp_path / "a.png", "a.png")
    before = len(os.listdir("/proc/self/fd"))
    with tarfile.open(tmp_path / "shard.tar") as tar:
        assert np.array_equal(lumora.read_image(tar.extractfile("a.png")), photo)
        assert np.array_equal(lumora.read_image(tar.extractfile("a.png").read()), photo)
    for data, error, says in [
        ((tmp_path / "a.png").read_bytes()[:200], ValueError, "image data: damaged PNG"),
        (b"GIF89a\x01\x00\x01\x00\x00", ValueError, "image data: not a PNG, JPEG"),
        (bytearray(), ValueError, "empty"),
        (io.StringIO("P6 1 1 255 abc"), TypeError, "binary mode"),
        (np.zeros(8, np.int16), TypeError, "uint8"),
        (123, TypeError, "a file name or the image's bytes"),
    ]:
        with pytest.raises(error, match=says) as refused:
            lumora.read_image(data)
        assert len(str(refused.value)) < 100
    assert len(os.listdir("/proc/self/fd")) == before, "a descriptor left open"
    with pytest.raises(FileNotFoundError):  # bytes that do not look like an image name a file
        lumora.read_image(os.fsencode(tmp_path / "missing.png"))

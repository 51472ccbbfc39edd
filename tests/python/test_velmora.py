"""The velmora module against velmora-cli: same pixels, same files, same refusals."""
import json
import os
import shutil
import signal
import subprocess
import sys
import threading

import numpy as np
import pytest

import velmora

CLI = os.environ.get("VELMORA_CLI", "velmora-cli")


def textured(h=320, w=400, seed=1):
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:h, 0:w]
    base = (x * 0.25 + y * 0.15)[..., None] + np.array([30, 45, 60])
    return np.clip(base + rng.normal(0, 14, (h, w, 3)), 0, 255).astype(np.uint8)


def two_regions(h=120, w=160):
    """A dark textured left part and a bright rest: regions 0 (dark) and 1."""
    y, x = np.mgrid[0:h, 0:w]
    v = np.where(x < 60, 40, 160) + (x * 7 + y * 3) % 40
    return np.stack([v, v + 10, v - 10], axis=-1).astype(np.uint8)


def run_cli(tmp_path, pixels, args):
    src, out = tmp_path / "src.png", tmp_path / "cli.png"
    velmora.write(src, pixels)
    done = subprocess.run([CLI, "enhance", "-q", *args, str(src), "-o", str(out)], capture_output=True, text=True)
    return done, out


def exif(path):
    out = subprocess.run(["exiftool", "-j", "-G1", "-n", str(path)], capture_output=True, text=True, check=True)
    return json.loads(out.stdout)[0]


def left_right_mask(h, w, split=60):
    mask = np.zeros((h, w, 3), np.uint8)
    mask[:, :split] = (255, 0, 0)
    mask[:, split:] = (0, 0, 255)
    return mask


# ---- results equal velmora-cli's -----------------------------------------------------------

CORRECTIONS = [{"region": 1, "hi": 30, "lo": -10, "percent": 70, "channels": "gb"}, "0:hi=200", {"region": 1, "lo": 5, "channels": "b"}]


@pytest.mark.parametrize(
    "picture, options, args",
    [
        (textured(), {"cell_width": 40}, ["--cell-width", "40"]),
        (textured(), {"cell_width": 40, "threads": 1}, ["--cell-width", "40"]),
        (
            textured(seed=2),
            {"cell_width": 30, "contrast_limit": 2.5, "high_shift": 1.5, "low_shift": 0.7},
            ["--cell-width", "30", "--contrast-limit", "2.5", "--high-shift", "1.5", "--low-shift", "0.7"],
        ),
        (textured(seed=3).astype(np.uint16) * 257 + 99, {"cell_width": 40}, ["--depth", "16", "--cell-width", "40"]),
        (textured(90, 100), {"cell_width": 99, "fit_cell_width": True}, ["--cell-width", "99", "--fit-cell-width"]),
        (two_regions(), {"method": 2, "distance": 20}, ["--method", "2", "--distance", "20"]),
        (textured(seed=4), {"method": 2, "regions": 3, "high_shift": 0.5}, ["--method", "2", "--regions", "3", "--high-shift", "0.5"]),
        (
            two_regions(),
            {"method": 2, "distance": 20, "correct": CORRECTIONS},
            ["--method", "2", "--distance", "20", "--correct", "1:hi=30,lo=-10,percent=70,channels=gb",
             "--correct", "0:hi=200", "--correct", "1:channels=b,lo=5"],
        ),
    ],
    ids=["m1", "m1-one-thread", "m1-options", "m1-16bit", "m1-fitted", "m2", "m2-regions", "m2-correct"],
)
def test_result_equals_cli(tmp_path, picture, options, args):
    options = dict(options)
    method = options.pop("method", 1)
    if options.get("fit_cell_width"):
        with pytest.warns(UserWarning, match="too large for this photo"):
            mine = velmora.enhance(picture, method, **options)
    else:
        mine = velmora.enhance(picture, method, **options)
    assert mine.shape == picture.shape and mine.dtype == picture.dtype
    assert not np.array_equal(mine, picture)
    velmora.write(tmp_path / "mine.png", mine)
    done, cli = run_cli(tmp_path, picture, args)
    assert done.returncode == 0, done.stderr
    np.testing.assert_array_equal(velmora.read(tmp_path / "mine.png"), velmora.read(cli))


@pytest.mark.parametrize("as_file", [False, True], ids=["array", "path"])
def test_mask_and_return_mask_equal_cli(tmp_path, as_file):
    picture = two_regions()
    mask = left_right_mask(*picture.shape[:2], split=80)
    velmora.write(tmp_path / "mask.png", mask)
    given = str(tmp_path / "mask.png") if as_file else mask
    mine, mine_mask = velmora.enhance(picture, 2, distance=20, mask=given, return_mask=True)
    done, cli = run_cli(tmp_path, picture, ["--method", "2", "--distance", "20", "--mask", str(tmp_path / "mask.png"),
                                            "--mask-out", str(tmp_path / "cli_mask.png")])
    assert done.returncode == 0, done.stderr
    np.testing.assert_array_equal(mine, velmora.read(cli))
    np.testing.assert_array_equal(mine_mask, velmora.read(tmp_path / "cli_mask.png"))


def test_segmented_mask_is_returned():
    result, mask = velmora.enhance(two_regions(), 2, distance=20, return_mask=True)
    assert mask.shape == result.shape and mask.dtype == np.uint8
    assert len(np.unique(mask.reshape(-1, 3), axis=0)) == 2


# ---- refusals --------------------------------------------------------------------------------

@pytest.mark.parametrize(
    "pixels, method, options, words",
    [
        (np.zeros((50, 50), np.uint8), 1, {}, "H x W x 3"),
        (np.zeros((50, 50, 4), np.uint8), 1, {}, "H x W x 3"),
        (np.zeros((50, 50, 3), np.float32), 1, {}, "uint8 or uint16"),
        (np.zeros((0, 50, 3), np.uint8), 1, {}, "empty"),
        ([[[1, 2, 3]]], 1, {}, "numpy array"),
        (textured(), 1, {"colour": 3}, "unknown option colour"),
        (textured(), 1, {"cell_width": 5}, "cell_width: 5 is out of range (allowed: 10..999)"),
        (textured(), 1, {"cell_width": 40.5}, "is not a whole number"),
        (textured(), 1, {"high_shift": 60}, "high_shift: 60 is out of range"),
        (textured(), 1, {"contrast_limit": "lots"}, "is not a number"),
        (textured(), 3, {}, "method: 3 is out of range"),
        (textured(), 1, {"regions": 3}, "regions applies to method 2 only"),
        (textured(), 1, {"return_mask": True}, "return_mask applies to method 2 only"),
        (textured(), 2, {"cell_width": 40}, "cell_width applies to method 1 only"),
        (textured(), 1, {"threads": 0}, "threads: 0 is out of range"),
        (textured().astype(np.uint16), 2, {}, "method 2 works at 8 bits per channel"),
        (two_regions(), 2, {"correct": [{"region": 1, "hi": 300}]}, "correct hi: 300 is out of range"),
        (two_regions(), 2, {"correct": [{"region": 0, "tint": 3}]}, "unknown key \"tint\""),
        (two_regions(), 2, {"correct": [{"hi": 3}]}, "needs \"region\""),
        (two_regions(), 2, {"distance": 20, "correct": ["5:hi=10"]}, "there is no region 5"),
        (two_regions(), 2, {"mask": np.zeros((10, 10, 3), np.uint8)}, "314 mask dimensions"),
        (two_regions(), 2, {"mask": np.zeros((120, 160, 3), np.uint16)}, "must be of dtype uint8"),
    ],
)
def test_refusals_raise_value_error(pixels, method, options, words):
    with pytest.raises(ValueError) as e:
        velmora.enhance(pixels, method, **options)
    assert words in str(e.value)


def test_too_small_says_what_the_cli_says(tmp_path):
    picture = textured(200, 300)
    with pytest.raises(ValueError) as e:
        velmora.enhance(picture)
    done, _ = run_cli(tmp_path, picture, [])
    assert done.returncode != 0
    assert str(e.value) and str(e.value) in done.stderr


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda d: velmora.read(d / "missing.png"), OSError),
        (lambda d: velmora.read(d / "notes.png"), OSError),
        (lambda d: velmora.write(d / "no" / "such" / "dir.png", textured(20, 20)), OSError),
        (lambda d: velmora.write(d / "out.png", textured(20, 20), metadata_from=d / "missing.jpg"), OSError),
        (lambda d: velmora.write(d / "out.heic", textured(20, 20)), ValueError),
        (lambda d: velmora.write(d / "out.jpg", textured(20, 20), quality=101), ValueError),
        (lambda d: velmora.write(d / "out.png", np.zeros((5, 5, 3), np.int16)), ValueError),
        (lambda d: velmora.enhance(two_regions(), 2, mask=d / "missing.png"), OSError),
    ],
    ids=["missing", "not-a-picture", "no-folder", "no-metadata-source", "heic", "quality", "dtype", "mask-file"],
)
def test_file_errors(tmp_path, call, error):
    (tmp_path / "notes.png").write_text("not a picture")
    with pytest.raises(error):
        call(tmp_path)


# ---- reading and writing -----------------------------------------------------------------------

@pytest.mark.parametrize("ext", ["png", "tif", "bmp", "webp", "jxl"])
@pytest.mark.parametrize("wide", [False, True], ids=["8bit", "16bit"])
def test_formats_round_trip(tmp_path, ext, wide):
    picture = textured(60, 80)
    if wide:
        picture = picture.astype(np.uint16) * 257 + 3
    path = tmp_path / f"p.{ext}"
    velmora.write(path, picture, quality=100)
    back = velmora.read(path)
    keeps16 = ext in ("png", "tif", "jxl")
    expected = picture if keeps16 or not wide else (picture >> 8).astype(np.uint8)
    assert back.dtype == expected.dtype
    if ext in ("png", "tif", "bmp"):
        np.testing.assert_array_equal(back, expected)
    else:  # lossy at any quality: close, not equal
        assert np.abs(back.astype(float) - expected).mean() < (0.03 * 65535 if keeps16 and wide else 12)


@pytest.mark.parametrize("ext", ["jpg", "avif"])
def test_lossy_formats_write_and_quality_counts(tmp_path, ext):
    picture = textured(64, 64)
    velmora.write(tmp_path / f"low.{ext}", picture, quality=10)
    velmora.write(tmp_path / f"high.{ext}", picture, quality=95)
    assert (tmp_path / f"low.{ext}").stat().st_size < (tmp_path / f"high.{ext}").stat().st_size
    assert velmora.read(tmp_path / f"high.{ext}").shape == picture.shape


@pytest.fixture
def camera_jpeg(tmp_path):
    """A JPEG with the metadata of a camera held sideways (90 x 120 stored, shown 120 x 90)."""
    path = tmp_path / "camera.jpg"
    velmora.write(path, textured(90, 120))
    subprocess.run(["exiftool", "-q", "-q", "-overwrite_original", "-EXIF:Orientation#=6", "-EXIF:Make=TestCam",
                    "-XMP-dc:Title=Harbour", "-Comment=At the harbour", str(path)], check=True)
    return path


needs_exiftool = pytest.mark.skipif(shutil.which("exiftool") is None, reason="exiftool is not installed")


@needs_exiftool
def test_read_turns_the_picture_upright(camera_jpeg):
    assert velmora.read(camera_jpeg).shape == (120, 90, 3)


@needs_exiftool
@pytest.mark.parametrize("ext", ["jpg", "png", "tif", "webp"])
def test_write_carries_metadata_as_cli_does(tmp_path, camera_jpeg, ext):
    pixels = velmora.read(camera_jpeg)
    mine = tmp_path / f"mine.{ext}"
    velmora.write(mine, pixels, metadata_from=camera_jpeg)
    cli = tmp_path / f"cli.{ext}"
    done = subprocess.run([CLI, "enhance", "-q", "--cell-width", "10", str(camera_jpeg), "-o", str(cli)],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    tags, cli_tags = exif(mine), exif(cli)
    for key in ("IFD0:Make", "IFD0:Orientation", "XMP-dc:Title", "File:Comment", "PNG:Comment"):
        assert tags.get(key) == cli_tags.get(key), key
    assert tags["IFD0:Make"] == "TestCam" and tags["IFD0:Orientation"] == 1
    assert tags["XMP-dc:Title"] == "Harbour"


def test_stopped_write_leaves_the_file_and_no_scraps(tmp_path):
    target = tmp_path / "kept.png"
    velmora.write(target, textured(40, 40))
    before = target.read_bytes()

    def stop(fraction, step):
        raise RuntimeError("enough")

    with pytest.raises(RuntimeError, match="enough"):
        velmora.write(target, textured(400, 400, seed=9), progress=stop)
    assert target.read_bytes() == before
    assert os.listdir(tmp_path) == ["kept.png"]


# ---- arrays as NumPy hands them over ----------------------------------------------------------

@pytest.mark.parametrize(
    "view",
    [
        lambda a: a[:, ::-1],
        lambda a: a[::2, ::2],
        lambda a: np.asfortranarray(a),
        lambda a: np.lib.stride_tricks.as_strided(a, a.shape, a.strides)[..., ::-1][..., ::-1],
    ],
    ids=["flipped", "every-other", "fortran", "strided"],
)
def test_non_contiguous_arrays_give_the_contiguous_result(view):
    picture = view(textured(640, 800))
    copy = np.ascontiguousarray(picture)
    before = copy.copy()
    np.testing.assert_array_equal(velmora.enhance(picture, cell_width=40), velmora.enhance(copy, cell_width=40))
    np.testing.assert_array_equal(picture, before)


def test_read_only_arrays_work(tmp_path):
    picture = textured()
    picture.flags.writeable = False
    result = velmora.enhance(picture, cell_width=40)
    velmora.write(tmp_path / "r.png", picture)
    np.testing.assert_array_equal(velmora.read(tmp_path / "r.png"), picture)
    assert result.flags.writeable


# ---- threads and stops ------------------------------------------------------------------------

def test_two_runs_overlap():
    """The progress reports of two runs interleave: each engine runs without the GIL.

    The switch interval is made so long that Python never takes the GIL from a thread
    by itself: the reports can only interleave when the engines let go of it."""
    order = []
    both_started = threading.Barrier(2, timeout=60)

    def run(name):
        first = [True]

        def report(fraction, step):
            if first[0]:
                first[0] = False
                both_started.wait()
            order.append(name)

        velmora.enhance(textured(800, 1000, seed=5), cell_width=20, threads=1, progress=report)

    interval = sys.getswitchinterval()
    sys.setswitchinterval(30)
    try:
        threads = [threading.Thread(target=run, args=(n,)) for n in "ab"]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    finally:
        sys.setswitchinterval(interval)
    switches = sum(1 for x, y in zip(order, order[1:]) if x != y)
    assert order.count("a") > 2 and order.count("b") > 2
    assert switches >= 4, "".join(order)


class Enough(Exception):
    pass


@pytest.mark.parametrize("method, options", [(1, {"cell_width": 40}), (2, {"distance": 20})])
def test_exception_from_progress_stops_the_run(method, options):
    calls = []

    def report(fraction, step):
        calls.append((fraction, step))
        assert isinstance(step, str) and 0 <= fraction <= 1
        if len(calls) == 2:
            raise Enough("stop here")

    picture = textured() if method == 1 else two_regions()
    with pytest.raises(Enough, match="stop here"):
        velmora.enhance(picture, method, progress=report, **options)
    assert len(calls) == 2


def test_ctrl_c_stops_the_run():
    def report(fraction, step):
        signal.raise_signal(signal.SIGINT)

    with pytest.raises(KeyboardInterrupt):
        velmora.enhance(textured(), cell_width=40, progress=report)


def test_exception_from_progress_stops_a_read(tmp_path):
    velmora.write(tmp_path / "p.png", textured())

    def report(fraction, step):
        raise Enough(step)

    with pytest.raises(Enough, match="p.png"):
        velmora.read(tmp_path / "p.png", progress=report)


# ---- documentation -----------------------------------------------------------------------------

def test_help_lists_every_option_with_its_range():
    doc = velmora.enhance.__doc__
    for line in ("cell_width: side of a grid cell in pixels, 10..999 (default 100)", "contrast_limit:",
                 "high_shift:", "low_shift:", "regions:", "distance:", "mask:", "correct:", "threads:",
                 "progress:", "return_mask:", "fit_cell_width:", "accept_many_regions:"):
        assert line in doc
    assert velmora.read.__doc__ and velmora.write.__doc__

"""irproc.Chain runs the irproc program's chains: the same bytes as
`irproc process`, the program's errors as ValueError, stages() as data."""
import os
import subprocess

import numpy as np
import pytest

import irproc

from conftest import random_frame, run_python

ROWS, COLUMNS, FRAMES = 128, 160, 6


@pytest.fixture
def demo_stream(tmp_path, irproc_cli):
    """A short stream of the demo's simulated detector."""
    subprocess.run([irproc_cli, "demo", "--out", str(tmp_path / "demo"), "--size", "%dx%d" % (COLUMNS, ROWS),
                    "--frames", str(FRAMES), "--seed", "5"], check=True, capture_output=True)
    return tmp_path / "demo" / "raw.y16"


@pytest.mark.parametrize("chain, suffix, dtype", [
    ("badpixel,vstripe,tnr,idegauss", "y8", np.uint8),
    ("badpixel,btmbadpixel,nuc,vstripe(strength=60),hstripe,tnr(sigma=20)", "y16", np.uint16),
])
def test_chain_over_a_demo_stream_equals_irproc_process(chain, suffix, dtype, demo_stream, tmp_path, irproc_cli):
    expected = tmp_path / ("expected." + suffix)
    subprocess.run([irproc_cli, "process", str(demo_stream), "--size", "%dx%d" % (COLUMNS, ROWS), "--chain", chain,
                    "--out", str(expected)], check=True, capture_output=True)
    # A fresh process: the library's state starts as the program's did.
    code = """
import sys, numpy as np, irproc
frames = np.fromfile(sys.argv[1], dtype=np.uint16).reshape(-1, %d, %d)
chain = irproc.Chain(sys.argv[2])
out = np.stack(list(chain.stream(frames)))
assert np.array_equal(frames, np.fromfile(sys.argv[1], dtype=np.uint16).reshape(frames.shape)), "input changed"
out.tofile(sys.argv[3])
print(out.dtype, out.shape[0], chain.shape)
""" % (ROWS, COLUMNS)
    done = run_python(["-c", code, str(demo_stream), chain, str(tmp_path / "got")])
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == [np.dtype(dtype).name, str(FRAMES), "(%d," % ROWS, "%d)" % COLUMNS]
    assert (tmp_path / "got").read_bytes() == expected.read_bytes()


@pytest.mark.parametrize("text, words", [
    ("badpixel,nosuch", "unknown stage 'nosuch'"),
    ("vstripe(window=4)", "vstripe: window=4 is outside its range odd 1..63"),
    ("tnr(sgima=20)", "has no parameter 'sgima'"),
    ("agc,vstripe", "'agc' maps to 8 bits and must be the last stage"),
    ("vstripe(", "missing ')'"),
])
def test_bad_chains_raise_value_error(text, words):
    with pytest.raises(ValueError) as raised:
        irproc.Chain(text)
    assert words in str(raised.value)


def test_frame_sizes_are_checked_against_every_stage():
    chain = irproc.Chain("vstripe,shading(template=t.png)")
    assert "at least 20 pixels wide" in chain.size_problem(10, 10)
    with pytest.raises(ValueError, match=r"stage 'shading' \(DeGuoGai\) needs frames at least 20 pixels wide"):
        chain.process(random_frame(10, 10))
    assert irproc.Chain("tnr").size_problem(1300, 1300).startswith("stage 'tnr' (TimeNoiseFliterDll) handles")
    assert irproc.Chain("tnr").size_problem(640, 512) == ""


def test_a_chain_keeps_its_frame_size_and_returns_new_arrays():
    chain = irproc.Chain("vstripe,agc(contrast=60)")
    assert chain.ends_in_display and chain.shape is None
    frame = random_frame(24, 32)
    before = frame.copy()
    out = chain.process(frame)
    assert out.dtype == np.uint8 and out.shape == (24, 32) and chain.shape == (24, 32)
    assert np.array_equal(frame, before)
    with pytest.raises(ValueError, match="runs on frames of 24 rows x 32 columns; the frame has 24 x 31"):
        chain.process(random_frame(24, 31))
    with pytest.raises(TypeError, match="Chain.process: frame must have dtype uint16"):
        chain.process(frame.astype(np.uint8))
    assert chain.describe() == "vstripe,agc(contrast=60)"
    none = irproc.Chain("none")
    assert np.array_equal(none.process(frame), frame) and not none.ends_in_display


def test_stages_as_data_match_the_program_listing(irproc_cli):
    listing = subprocess.run([irproc_cli, "stages"], check=True, capture_output=True, text=True).stdout
    stages = irproc.stages()
    assert stages and len({s["name"] for s in stages}) == len(stages)
    for s in stages:
        header = "%s  (%s)%s" % (s["name"], s["export"], "" if s["available"] else "  UNAVAILABLE in this build")
        assert header in listing.splitlines()
        if s["export"] in irproc.exports():
            assert s["available"] == irproc.available(s["export"])
        assert s["output"] in ("Y16", "Y8", "Y8ToY8")
        assert "    frames: " + s["frames"] in listing
        for p in s["params"]:
            assert p["kind"] in ("integer", "real", "path")
            if p["kind"] != "path":
                assert p["min"] <= p["default"] <= p["max"]
    vstripe = next(s for s in stages if s["name"] == "vstripe")
    window = next(p for p in vstripe["params"] if p["name"] == "window")
    assert (window["default"], window["min"], window["max"], window["step"], window["range"]) == (15, 1, 63, 2, "odd 1..63")


def test_calls_from_threads_are_serialised_and_give_the_serial_results():
    frames = [random_frame(64, 80, seed=s) for s in range(8)]
    expected = []
    for f in frames:
        g = f.copy()
        irproc.RemoveVecStripeNoise(g, strength=60, windowWidth=15, weightThreshold=2048, limit=100)
        expected.append(g)
    import concurrent.futures

    def work(f):
        g = f.copy()
        irproc.RemoveVecStripeNoise(g, strength=60, windowWidth=15, weightThreshold=2048, limit=100)
        return g

    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        got = list(pool.map(work, frames * 4))
    for k, g in enumerate(got):
        assert np.array_equal(g, expected[k % len(frames)])

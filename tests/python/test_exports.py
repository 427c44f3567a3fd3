"""Every export through the module gives the C library's result: the same
call sequence runs once through irproc's function and once through ctypes
straight into libirproc, each in a fresh process, and every array the export
wrote and every number it reported must be identical."""
import os
import subprocess
import sys

import numpy as np
import pytest

import irproc

from conftest import HERE, need_env

sys.path.insert(0, HERE)
import export_runner  # noqa: E402


def test_the_table_covers_all_44_exports():
    assert sorted(export_runner.CASES) == sorted(irproc.exports())
    assert len(irproc.exports()) == 44
    for name in irproc.exports():
        assert callable(getattr(irproc, name))


@pytest.mark.parametrize("export", sorted(export_runner.CASES))
def test_export_matches_the_c_library(export, tmp_path):
    library = need_env("IRPROC_LIBRARY")
    if not irproc.available(export):
        assert not os.environ.get("IRPROC_EXPECT_ALL_EXPORTS"), "%s is missing from the stand-in library" % export
        pytest.skip("%s: not in this build of libirproc" % export)
    outputs = {}
    for mode in ("module", "ctypes"):
        out = tmp_path / ("%s.npz" % mode)
        # bilinearResizeY16 appends a dump file to its working directory.
        done = subprocess.run([sys.executable, os.path.join(HERE, "export_runner.py"), mode, export, str(out)],
                              cwd=tmp_path, capture_output=True, text=True,
                              env=dict(os.environ, IRPROC_LIBRARY=library))
        assert done.returncode == 0, done.stderr
        outputs[mode] = np.load(out)
    module, reference = outputs["module"], outputs["ctypes"]
    assert sorted(module.files) == sorted(reference.files)
    assert module.files, "the run recorded nothing"
    for key in reference.files:
        assert module[key].dtype.kind == reference[key].dtype.kind or module[key].ndim == 0, key
        assert np.array_equal(module[key], reference[key]), "%s differs in %s" % (export, key)


def test_unavailable_exports_raise_and_available_ones_still_work(tmp_path):
    """Against a library that provides MixTiaoGuangDll only, every other export
    is reported unavailable and raises NotImplementedError naming it."""
    partial = need_env("IRPROC_PARTIAL_LIBRARY_DIR")
    code = """
import numpy as np, irproc
have = irproc.exports()
assert [n for n, ok in have.items() if ok] == ["MixTiaoGuangDll"], have
f = np.full((8, 8), 1000, np.uint16)
assert irproc.MixTiaoGuangDll(f).shape == (8, 8)
try:
    irproc.RemoveVecStripeNoise(f, strength=60, windowWidth=7, weightThreshold=2048, limit=100)
except NotImplementedError as e:
    assert "RemoveVecStripeNoise" in str(e), e
else:
    raise SystemExit("no error for a missing export")
try:
    irproc.Chain("vstripe")
except ValueError as e:
    assert "lacks RemoveVecStripeNoise" in str(e), e
else:
    raise SystemExit("no error for a chain with a missing export")
assert [s["available"] for s in irproc.stages() if s["name"] == "agc"] == [True]
print("ok")
"""
    env = dict(os.environ, LD_LIBRARY_PATH=partial)
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env, cwd=tmp_path)
    assert done.returncode == 0, done.stdout + done.stderr
    assert done.stdout.strip() == "ok"

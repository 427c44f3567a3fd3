"""Bad arguments raise TypeError or ValueError with a message naming the
function, the argument and the problem, and change nothing."""
import math

import numpy as np
import pytest

import irproc

from conftest import random_frame

STRIPE = dict(strength=60, windowWidth=7, weightThreshold=2048, limit=100)


def vstripe(image):
    irproc.RemoveVecStripeNoise(image, **STRIPE)


def tone(src):
    return irproc.MixTiaoGuangDll(src)


@pytest.mark.parametrize("call", [vstripe, tone], ids=["in-place", "new-array"])
@pytest.mark.parametrize("bad, error, words", [
    (lambda f: f.astype(np.float32), TypeError, "dtype uint16, not float32"),
    (lambda f: f.astype(np.int16), TypeError, "dtype uint16, not int16"),
    (lambda f: f.astype(">u2"), TypeError, "dtype uint16"),
    (lambda f: f.tolist(), TypeError, "numpy array of dtype uint16, not list"),
    (lambda f: None, TypeError, "not NoneType"),
    (lambda f: f.reshape(-1), ValueError, "must be 2-D (rows, columns), not 1-D"),
    (lambda f: f.reshape(1, *f.shape), ValueError, "not 3-D"),
    (lambda f: f[:, ::2], ValueError, "C-contiguous"),
    (lambda f: f.T, ValueError, "C-contiguous"),
], ids=["float32", "int16", "big-endian", "list", "None", "1-D", "3-D", "strided", "transposed"])
def test_bad_frames(call, bad, error, words):
    frame = random_frame(16, 24)
    with pytest.raises(error) as raised:
        call(bad(frame))
    assert words in str(raised.value)
    assert call.__name__ in ("vstripe", "tone")
    name = "RemoveVecStripeNoise" if call is vstripe else "MixTiaoGuangDll"
    assert str(raised.value).startswith(name + ": ")


def test_read_only_arrays_are_refused_where_the_export_writes_and_left_unchanged():
    frame = random_frame(16, 24)
    before = frame.copy()
    frame.setflags(write=False)
    for call in (vstripe, tone):  # the tone mapping may re-centre src in place
        with pytest.raises(ValueError, match="is read-only"):
            call(frame)
    assert np.array_equal(frame, before)
    # A chain works on its own copy: read-only frames are fine there.
    out = irproc.Chain("vstripe").process(frame)
    assert out.dtype == np.uint16 and out.shape == frame.shape


def test_second_planes_must_match_the_frame():
    frame = random_frame(32, 40)
    with pytest.raises(ValueError, match=r"shadingTemplate must have the frame's shape \(32, 40\), not \(32, 39\)"):
        irproc.DeGuoGai(frame, loadTemplate=1, shadingTemplate=random_frame(32, 39))
    with pytest.raises(TypeError, match="shadingTemplate must have dtype uint16"):
        irproc.DeGuoGai(frame, loadTemplate=1, shadingTemplate=frame.astype(np.int32))
    with pytest.raises(ValueError, match="loadTemplate needs shadingTemplate"):
        irproc.DeGuoGai(frame, loadTemplate=1)


@pytest.mark.parametrize("export, call, words", [
    ("cubicResize", lambda: irproc.cubicResize(random_frame(8, 8), scaleX=2.0, scaleY=2.0),
     "image must have dtype uint8, not uint16"),
    ("ImgPreProcess", lambda: irproc.ImgPreProcess(random_frame(8, 8)), "src must have dtype int16, not uint16"),
    ("NlMeansDll", lambda: irproc.NlMeansDll(random_frame(8, 8).astype(np.int32), searchWidth=5, searchHeight=5,
                                             patchRadius=1, strength=20), "image (uint16, or uint8 for a Y8 frame)"),
    ("IDE_MSR_BFDll_Y8", lambda: irproc.IDE_MSR_BFDll_Y8(random_frame(8, 8), weightMap=np.zeros((8, 8), np.uint16),
                                                         gainMid=1.0), "weightMap must have dtype int32"),
])
def test_y8_signed_and_int32_planes_are_typed_too(export, call, words):
    if not irproc.available(export):
        pytest.skip("%s: not in this build of libirproc" % export)
    with pytest.raises(TypeError) as raised:
        call()
    assert words in str(raised.value)


def test_odd_canvas_of_the_y16_resampling():
    if not irproc.available("bilinearResizeY16"):
        pytest.skip("bilinearResizeY16: not in this build of libirproc")
    with pytest.raises(ValueError, match="both sides must be even"):
        irproc.bilinearResizeY16(random_frame(9, 8), scaleX=2.0, scaleY=2.0)


def test_scalar_arguments():
    frame = random_frame(16, 24)
    before = frame.copy()
    with pytest.raises(TypeError):
        irproc.RemoveVecStripeNoise(frame, **dict(STRIPE, limit=40000))  # limit is int16
    with pytest.raises(TypeError):
        irproc.RemoveVecStripeNoise(frame, **dict(STRIPE, strength=2 ** 31))
    with pytest.raises(TypeError):
        irproc.RemoveVecStripeNoise(frame, **dict(STRIPE, strength=1.5))
    with pytest.raises(TypeError):
        irproc.RemoveVecStripeNoise(frame, strength=60)  # missing parameters
    assert np.array_equal(frame, before)


def test_tiaoguangparam_defaults_members_and_floats():
    p = irproc.TiaoGuangParam()
    assert (p.dataMode, p.upperDiscard, p.lowerDiscard, p.linearAnchor, p.mixMode, p.usePrevStats) == (1, 0.5, 0.5, 1, 2, 0)
    assert (p.outLevels, p.hePlateau, p.brightness, p.contrast, p.maxGain) == (256, 20, 50, 50, 100)
    assert len(irproc.TiaoGuangParam.members) == 19
    q = irproc.TiaoGuangParam(contrast=70, detailGain=0.25)
    assert q.contrast == 70 and q.detailGain == 0.25 and q != p
    assert irproc.TiaoGuangParam(contrast=50) == p
    with pytest.raises(TypeError, match="no member 'contrst'"):
        irproc.TiaoGuangParam(contrst=60)
    with pytest.raises(TypeError):
        irproc.TiaoGuangParam(contrast=2 ** 40)
    # Floats are stored in single precision as numpy.float32 rounds them.
    q.detailGain = 1e300
    assert q.detailGain == math.inf
    q.upperDiscard = -1e39
    assert q.upperDiscard == -math.inf
    q.lowerDiscard = float("nan")
    assert math.isnan(q.lowerDiscard)
    q.detailGain = 0.1
    assert q.detailGain == float(np.float32(0.1))
    assert "contrast=70" in repr(q)


def test_empty_frames_do_nothing():
    empty = np.zeros((0, 5), np.uint16)
    vstripe(empty)
    assert tone(empty).shape == (0, 5)

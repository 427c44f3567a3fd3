"""irproc: libirproc's image-processing routines for infrared video, on numpy arrays.

Frames are 2-D, C-contiguous numpy arrays: uint16 for Y16 frames, uint8 for
Y8 frames (int16 for ImgPreProcess's signed input, int32 for detail, weight
and noise planes); the frame size is the array's shape (rows, columns).

* One function per export of the library, named as the export, with keyword
  parameters named as in irproc.h. An export that works in place changes the
  array given and returns None (or the count it reports); one that makes a
  new frame returns it. The tone-mapping and enhancement exports may re-centre
  a 14-bit src in place, so src must be writable there. A wrong dtype raises
  TypeError; a wrong shape, a non-contiguous or a read-only array where the
  export writes raises ValueError. An export this build of the library lacks
  raises NotImplementedError (see available()).
* TiaoGuangParam: the parameter record, with the irproc program's defaults.
* Chain("badpixel,vstripe,tnr,idegauss"): a chain of the irproc program's
  stages (see stages()); chain.process(frame) returns the processed frame,
  chain.stream(frames) processes a sequence of frames lazily.

The library's state is process-wide: statistics, learnt maps, previous
frames and the defect mask live in the library, not in Python objects. A
process therefore serves ONE video stream at a time: two Chains, or a Chain
and direct calls of the same stateful exports, running at once mix their
streams. Calls release the GIL and are serialised by one module-wide lock.
"""

from . import _irproc
from ._irproc import *  # noqa: F401,F403  the exports, TiaoGuangParam, stages
from ._irproc import TiaoGuangParam, stages

__all__ = sorted(_irproc._available) + ["TiaoGuangParam", "Chain", "stages", "available", "exports"]


def exports():
    """The library's 44 exports, each mapped to True when this build provides it."""
    return dict(_irproc._available)


def available(name):
    """True when this build of libirproc provides the export `name`."""
    try:
        return _irproc._available[name]
    except KeyError:
        raise ValueError("libirproc has no export %r" % (name,)) from None


class Chain:
    """A chain of stages in the irproc program's grammar, e.g.
    Chain("badpixel(diff=2500),vstripe,tnr(sigma=20),idegauss").

    The chain is checked at once (ValueError names the stage and the
    problem). It runs on frames of one size, set by the first frame; a frame
    size a stage does not handle raises ValueError. process(frame) takes a
    uint16 frame, leaves it unchanged and returns the result: uint8 when the
    last stage maps to Y8 (ends_in_display), uint16 otherwise.
    """

    def __init__(self, chain):
        self._chain = _irproc._Chain(chain)

    @property
    def text(self):
        """The chain as given."""
        return self._chain.text

    @property
    def ends_in_display(self):
        """True when the chain's last stage maps Y16 to Y8."""
        return self._chain.ends_in_display

    @property
    def shape(self):
        """(rows, columns) of the frames the chain runs on, None before the first frame."""
        return self._chain.shape

    def size_problem(self, width, height):
        """Why some stage cannot process width x height frames, or '' when all can."""
        return self._chain.size_problem(width, height)

    def describe(self):
        """The chain with every parameter that differs from its default."""
        return self._chain.describe()

    def process(self, frame):
        """Runs every stage on one uint16 frame and returns the result."""
        return self._chain.process(frame)

    def stream(self, frames):
        """Processes frames (any iterable of 2-D uint16 frames, or a 3-D array
        of frames stacked along its first axis) one by one, yielding each result."""
        for frame in frames:
            yield self._chain.process(frame)

    __call__ = stream

    def __repr__(self):
        return "Chain(%r)" % (self.text,)

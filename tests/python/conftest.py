"""Shared set-up of the Python module's tests. ctest runs them with the
build's package first on PYTHONPATH and these variables set:
IRPROC_LIBRARY (the build's libirproc.so), IRPROC_CLI (its irproc program),
IRPROC_PARTIAL_LIBRARY_DIR (a libirproc providing MixTiaoGuangDll only) and
IRPROC_BUILD_DIR (the build tree, for the installation case)."""
import os
import subprocess
import sys

import numpy as np
import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))


def need_env(name):
    value = os.environ.get(name)
    if not value:
        pytest.skip("%s is not set (ctest sets it)" % name)
    return value


@pytest.fixture
def irproc_cli():
    return need_env("IRPROC_CLI")


def run_python(code_or_args, cwd=None, env=None):
    """Runs the build's Python in a fresh process (fresh library state)."""
    args = [sys.executable] + (["-c", code_or_args] if isinstance(code_or_args, str) else list(code_or_args))
    return subprocess.run(args, cwd=cwd, env=env, capture_output=True, text=True)


def random_frame(rows, columns, seed=1, top=16383):
    return np.random.default_rng(seed).integers(0, top + 1, (rows, columns)).astype(np.uint16)

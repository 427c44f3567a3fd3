"""The README's Python example runs as written, and `cmake --install`
puts an importable package into the Python's site directory."""
import os
import re
import subprocess
import sys

import pytest

from conftest import SOURCE_DIR, need_env, run_python


def readme_python_example():
    text = open(os.path.join(SOURCE_DIR, "README.md"), encoding="utf-8").read()
    blocks = re.findall(r"```python\n(.*?)```", text, re.S)
    assert blocks, "the README has no python example"
    return blocks[0]


def test_readme_example_runs_as_written(tmp_path, irproc_cli):
    example = readme_python_example()
    assert len([line for line in example.splitlines() if line.strip()]) <= 12
    # The example reads the recording scripts/demo leaves in demo-out/.
    subprocess.run([irproc_cli, "demo", "--out", "demo-out", "--frames", "3"], cwd=tmp_path, check=True,
                   capture_output=True)
    env = dict(os.environ, MPLBACKEND="Agg")
    done = run_python(["-c", example], cwd=tmp_path, env=env)
    assert done.returncode == 0, done.stderr
    assert "(3, 512, 640) uint8" in done.stdout


def test_cmake_install_puts_the_package_into_the_site_directory(tmp_path):
    build = need_env("IRPROC_BUILD_DIR")
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", build, "--prefix", str(prefix)], check=True, capture_output=True)
    minor = "python%d.%d" % sys.version_info[:2]
    site = prefix / "lib" / minor / "dist-packages"
    assert (site / "irproc" / "__init__.py").is_file()
    code = ("import irproc, numpy as np; assert irproc.__file__.startswith(%r), irproc.__file__; "
            "print(irproc.Chain('vstripe').process(np.ones((4, 4), np.uint16)).sum())" % str(site))
    # Only the installed package, and the installed library found from it.
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "LD_LIBRARY_PATH")}
    env["PYTHONPATH"] = str(site)
    done = run_python(code, cwd=tmp_path, env=env)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "16"

"""The package installed as a user installs it, then used from outside the source tree with a
clean environment: `cmake --install` into a prefix of one's choice, and `pip install .` into a
fresh venv. CTest gives the build folder (TAVENOR_BUILD_DIR): both reuse what it built.
"""

import contextlib
import os
import shutil
import subprocess
import sys
import tempfile

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
EXAMPLE = os.path.join(ROOT, "examples")
CLEAN = {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"}
VERSION = "Tavenor 2.0.0\n"


def build_dir():
    build = os.environ.get("TAVENOR_BUILD_DIR", os.path.join(ROOT, "build"))
    if not os.path.isfile(os.path.join(build, "cmake_install.cmake")):
        pytest.skip(f"no CMake build in {build}")
    return build


def as_user():
    """A command prefix that runs as an unprivileged user when this runs as root and that user
    can read the source and build trees, else nothing (the install is tried as this user)."""
    if os.geteuid() != 0 or not shutil.which("setpriv"):
        return []
    prefix = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
    readable = subprocess.run(prefix + ["test", "-r", os.path.join(ROOT, "setup.py"), "-a", "-r",
                                        os.path.join(build_dir(), "tavenor")], env=CLEAN)
    return prefix if readable.returncode == 0 else []


@contextlib.contextmanager
def scratch():
    """A folder any user may write in, removed afterwards."""
    folder = tempfile.mkdtemp(prefix="tavenor-install-")
    os.chmod(folder, 0o777)
    try:
        yield folder
    finally:
        shutil.rmtree(folder, ignore_errors=True)


@contextlib.contextmanager
def manifest_kept(build):
    """cmake --install rewrites the build folder's install_manifest.txt, which the README's
    uninstall reads: the user's own is put back."""
    path = os.path.join(build, "install_manifest.txt")
    kept = open(path, "rb").read() if os.path.exists(path) else None
    try:
        yield
    finally:
        if kept is None:
            with contextlib.suppress(FileNotFoundError):
                os.remove(path)
        else:
            with open(path, "wb") as out:
                out.write(kept)


def run(command, cwd, user=()):
    return subprocess.run(list(user) + command, cwd=cwd, env=CLEAN, capture_output=True, text=True, timeout=300)


def test_cmake_install_into_any_prefix_finds_its_package():
    build = build_dir()
    with scratch() as folder, manifest_kept(build):
        prefix = os.path.join(folder, "prefix")
        done = subprocess.run(["cmake", "--install", build, "--prefix", prefix], capture_output=True, text=True)
        assert done.returncode == 0, done.stderr
        plot = os.path.join(prefix, "bin", "tavenor-plot")
        done = run([plot, "--help"], folder)
        assert done.returncode == 0 and "report" in done.stdout, done.stderr
        # A whole run with the installed program, then its report: from an empty folder.
        work = os.path.join(folder, "work")
        os.mkdir(work)
        network, gene_list = os.path.join(EXAMPLE, "network.tsv"), os.path.join(EXAMPLE, "gene_list.tsv")
        done = run([os.path.join(prefix, "bin", "tavenor"), "--network", network, "--gene_list", gene_list,
                    "-D", "-G", "-C", "-s", "30", "-j", "job"], work)
        assert done.returncode == 0, done.stderr
        done = run([plot, "report", "--network", network, "--gene_list", gene_list, "--job", "job",
                    "-o", "report.html"], work)
        assert done.returncode == 0, done.stderr
        assert os.path.getsize(os.path.join(work, "report.html")) > 0
        # Python's own import finds the package under the prefix through PYTHONPATH (the README
        # says so), as the commands do by themselves.
        site = [root for root, dirs, _ in os.walk(prefix) if "tavenor" in dirs and "dist-packages" in root]
        env = dict(CLEAN, PYTHONPATH=site[0])
        done = subprocess.run([sys.executable, "-c", "import tavenor; print(tavenor.__file__)"], cwd=work, env=env,
                              capture_output=True, text=True)
        assert done.stdout.startswith(prefix), done.stderr


def test_pip_install_into_a_fresh_venv():
    build = build_dir()
    missing = [name for name in ("venv", "pip", "setuptools", "wheel")
               if subprocess.run([sys.executable, "-c", f"import {name}"], capture_output=True).returncode]
    if missing:
        pytest.skip(f"Debian's python3 lacks {', '.join(missing)} (python3-venv, python3-pip, python3-setuptools, "
                    "python3-wheel)")
    user = as_user()
    with scratch() as folder:
        venv = os.path.join(folder, "venv")
        done = run([sys.executable, "-m", "venv", "--system-site-packages", "--without-pip", venv], folder, user)
        assert done.returncode == 0, done.stderr
        python = os.path.join(venv, "bin", "python")
        env = dict(CLEAN, TAVENOR_CMAKE_BUILD=build, PIP_NO_CACHE_DIR="1", TMPDIR=folder, HOME=folder)
        # Debian's pip, from the system's site-packages, installs into the venv it runs in.
        done = subprocess.run(user + [python, "-m", "pip", "install", "--no-build-isolation", "--no-index",
                                      "--no-deps", "--disable-pip-version-check", ROOT],
                              cwd=folder, env=env, capture_output=True, text=True, timeout=300)
        assert done.returncode == 0, done.stdout + done.stderr
        done = run([python, "-c", "import tavenor, sys; print(tavenor.__version__); print(tavenor.__file__)"],
                   folder, user)
        assert done.returncode == 0, done.stderr
        version, where = done.stdout.split()
        assert version == VERSION.split()[1] and where.startswith(venv)
        done = run([os.path.join(venv, "bin", "tavenor"), "--version"], folder, user)
        assert (done.returncode, done.stdout, done.stderr) == (0, VERSION, "")
        done = run([os.path.join(venv, "bin", "tavenor-plot"), "--help"], folder, user)
        assert done.returncode == 0, done.stderr
    # Nothing written into the source tree.
    assert not os.path.exists(os.path.join(ROOT, "python", "tavenor.egg-info"))

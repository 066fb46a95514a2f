"""The compiled parts of `pip install .`: the module tavenor._core and the program, built by CMake.

The package's metadata is in pyproject.toml. CMake builds what `make` builds, without the
tests, benchmarks or tavenor-mpi, in a folder of its own; with TAVENOR_CMAKE_BUILD set to a
CMake build folder that holds them already (as `make` leaves build/), that folder's files
are taken instead. The program goes into the package (tavenor/bin/tavenor), where the
installed `tavenor` command runs it.
"""

import atexit
import os
import re
import shutil
import subprocess
import sys
import tempfile

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))


def version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as text:
        return re.search(r"project\(tavenor VERSION ([0-9.]+)", text.read()).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = os.environ.get("TAVENOR_CMAKE_BUILD")
        if build:
            build = os.path.abspath(build)
        else:
            build = os.path.join(os.path.abspath(self.build_temp), "cmake")
            subprocess.run(["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                            "-DTAVENOR_BUILD_TESTS=OFF", "-DTAVENOR_BUILD_BENCH=OFF", "-DTAVENOR_MPI=OFF",
                            f"-DPython_EXECUTABLE={sys.executable}"], check=True)
            subprocess.run(["cmake", "--build", build, "--target", "tavenor", "tavenor_python",
                            "-j", str(os.cpu_count() or 1)], check=True)
        module_folder = os.path.join(build, "python", "tavenor")
        modules = [name for name in os.listdir(module_folder) if name.startswith("_core") and name.endswith(".so")] \
            if os.path.isdir(module_folder) else []
        program = os.path.join(build, "tavenor")
        if not modules or not os.path.isfile(program):
            sys.exit(f"{build} does not hold the built module and program (python/tavenor/_core*.so, tavenor)")
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(os.path.join(module_folder, modules[0]), target)
        bin_folder = os.path.join(os.path.dirname(target), "bin")
        os.makedirs(bin_folder, exist_ok=True)
        shutil.copy2(program, os.path.join(bin_folder, "tavenor"))


# setuptools' scratch folders go to a temporary folder: the source tree's build/ is CMake's,
# and the tree may be read-only to the user who installs.
scratch = tempfile.mkdtemp(prefix="tavenor-setup-")
atexit.register(shutil.rmtree, scratch, True)
setup(version=version(), ext_modules=[Extension("tavenor._core", sources=[])], cmdclass={"build_ext": CMakeBuild},
      options={"build": {"build_base": os.path.join(scratch, "build")},
               "egg_info": {"egg_base": scratch}})

"""Builds the lumora wheel: CMake compiles the _lumora extension, setuptools
packs it with the pure-Python modules of python/lumora.

LUMORA_BUILD_DIR names a CMake build folder to reuse (one configured for
this interpreter); otherwise the build happens in build/wheel."""

import os
import re
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(lumora_postproc VERSION ([0-9.]+)", text).group(1)


class cmake_build_ext(build_ext):
    def build_extension(self, ext):
        build_dir = Path(os.environ.get("LUMORA_BUILD_DIR") or ROOT / "build" / "wheel")
        if not (build_dir / "CMakeCache.txt").exists():
            subprocess.check_call(
                ["cmake", "-S", str(ROOT), "-B", str(build_dir), "-DCMAKE_BUILD_TYPE=Release",
                 f"-DPython3_EXECUTABLE={sys.executable}", "-DLUMORA_BUILD_TESTS=OFF",
                 "-DLUMORA_BUILD_BENCH=OFF"])
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        subprocess.check_call(["cmake", "--build", str(build_dir), "--target", "_lumora",
                               "-j", jobs])
        built = next((build_dir / "python" / "lumora").glob("_lumora.*.so"))
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        self.copy_file(str(built), str(target))


# setuptools' own folders away from the CMake build and the sources.
SETUPTOOLS_DIR = ROOT / "build" / "setuptools"
SETUPTOOLS_DIR.mkdir(parents=True, exist_ok=True)

setup(
    options={"build": {"build_base": str(SETUPTOOLS_DIR)},
             "egg_info": {"egg_base": str(SETUPTOOLS_DIR)}},
    version=project_version(),
    package_dir={"": "python"},
    packages=["lumora", "lumora.dask"],
    # The type information: the stubs beside the modules and the marker.
    package_data={"lumora": ["py.typed", "*.pyi"], "lumora.dask": ["*.pyi"]},
    ext_modules=[Extension("lumora._lumora", sources=[])],
    cmdclass={"build_ext": cmake_build_ext},
    zip_safe=False,
)

"""pip install --no-build-isolation ./python

Builds the engine and the extension with the project's CMake (Debian's
cmake, pybind11-dev and python3-dev; nothing is downloaded) and installs the
package with the engine's shared library beside the extension. With
VV_PREBUILT=<build directory> the libraries of that build are taken as they
are."""
import glob
import os
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = os.environ.get("VV_PREBUILT")
        if not build:
            build = os.path.abspath(os.path.join(self.build_temp, "cmake"))
            subprocess.check_call(["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                                   "-DVV_BUILD_TESTS=OFF", "-DVV_BUILD_BENCH=OFF", "-DVV_PYTHON=ON",
                                   f"-DPython_EXECUTABLE={sys.executable}"])
            subprocess.check_call(["cmake", "--build", build, "--target", "_vadevudez", "-j4"])
        target = os.path.dirname(os.path.abspath(self.get_ext_fullpath(ext.name)))
        os.makedirs(target, exist_ok=True)
        module = glob.glob(os.path.join(build, "python", "vadevudez", "_vadevudez*.so"))
        if not module:
            raise RuntimeError(f"no _vadevudez extension in {build}")
        shutil.copy(module[0], self.get_ext_fullpath(ext.name))
        # The engine's library under its run-time name: the extension finds
        # it beside itself ($ORIGIN).
        libs = sorted(glob.glob(os.path.join(build, "libVadeVudez_o64.so.*")), key=len)
        if not libs:
            raise RuntimeError(f"no libVadeVudez_o64 in {build}")
        shutil.copy(libs[0], os.path.join(target, os.path.basename(libs[0])))   # libVadeVudez_o64.so.2008


setup(
    name="vadevudez",
    version="2008.11.0",
    description="VadeVudez data files from Python",
    packages=["vadevudez"],
    package_data={"vadevudez": ["*.pyi", "py.typed"]},
    ext_modules=[Extension("vadevudez._vadevudez", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    python_requires=">=3.8",
    zip_safe=False,
)

import os
import shutil

import pytest


def _program(var):
    path = os.environ.get(var)
    if not path or not os.path.exists(path):
        pytest.skip(f"{var} not set: run through CTest")
    return path


@pytest.fixture
def c_peer():
    return _program("VV_C_PEER")


@pytest.fixture
def objects_example():
    return _program("VV_OBJECTS_EXAMPLE")


@pytest.fixture
def people_ddz(tmp_path):
    examples = os.environ.get("VV_EXAMPLES_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "examples"))
    src = os.path.join(examples, "objects", "people.ddz")
    dst = tmp_path / "people.ddz"
    shutil.copy(src, dst)
    return str(dst)

"""What the Python tests share: the paths the build hands them (see
tests/python.cmake), the demo's simulated cameras on the virtual clock, and
child Python processes that start from a clean environment."""

import json
import os
import shutil
import subprocess
import sys
from pathlib import Path

SOURCE_DIR = Path(os.environ["QUILLON_TEST_SOURCE_DIR"])
BUILD_DIR = Path(os.environ["QUILLON_TEST_BUILD_DIR"])
LIBRARY = Path(os.environ["QUILLON_TEST_LIBRARY"])
HEADER_FACTS = Path(os.environ["QUILLON_TEST_HEADER_FACTS"])
OLD_FIRMWARE = Path(os.environ["QUILLON_DEMO_FIRMWARE_OLD"])
NEW_FIRMWARE = Path(os.environ["QUILLON_DEMO_FIRMWARE_NEW"])
OTHER_FIRMWARE = Path(os.environ["QUILLON_TEST_OTHER_FIRMWARE"])
DEMO_CAMERAS = SOURCE_DIR / "examples" / "demo" / "cameras.json"

# The demo firmware's identifier and the dates of its two builds.
DEMO_FIRMWARE_ID = bytes.fromhex("51444d31")
OLD_DAY = "2403150915"
NEW_DAY = "2411281030"

# Variables of the developer's shell that would change what a child sees.
_OUTSIDE = ("QUILLON_SIMULATOR", "QUILLON_SIMULATOR_TRACE", "QUILLON_DEVICE", "CAMLIB_LIBRARY")


def demo_scenario(directory: Path, extra_cameras=()) -> Path:
    """Lays out the demo's cameras in `directory` as the build makes them
    (the demo camera holding the old demo firmware, the other camera its
    own), plus `extra_cameras`, on the virtual clock so that a burn takes no
    wall time."""
    scenario = json.loads(DEMO_CAMERAS.read_text())
    scenario["clock"] = "virtual"
    scenario["latency_us"] = 0
    scenario["cameras"].extend(extra_cameras)
    shutil.copyfile(OLD_FIRMWARE, directory / "demo-camera.bin")
    shutil.copyfile(OTHER_FIRMWARE, directory / "other-camera.bin")
    (directory / "cameras.json").write_text(json.dumps(scenario, indent=2))
    return directory


def demo_camera_like(name: str, path: str, flash_file=None) -> dict:
    """A camera with the demo camera's chip and flash part; without
    `flash_file` its flash lives in memory, erased."""
    camera = json.loads(DEMO_CAMERAS.read_text())["cameras"][0]
    camera["name"] = name
    camera["path"] = path
    del camera["flash"]["file"]
    if flash_file:
        camera["flash"]["file"] = flash_file
    return camera


def clean_environment(**variables) -> dict:
    env = {k: v for k, v in os.environ.items() if k not in _OUTSIDE}
    env.update(variables)
    return env


def run_python(code: str, env: dict, cwd=None) -> subprocess.CompletedProcess:
    return subprocess.run(
        [sys.executable, "-c", code],
        env=env,
        cwd=cwd,
        capture_output=True,
        text=True,
        timeout=120,
    )

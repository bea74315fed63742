"""The Python example of docs/library.md, run exactly as written: its script
saved under the name the text gives it, its shell commands run in a folder
laid out like the source tree after a build (build/python, build/firmware and
build/demo-scenario, the last a copy on the virtual clock), and what they
print compared with the output the text shows."""

import hashlib
import os
import re
import subprocess
import tempfile
import unittest
from pathlib import Path

import python_test_support as support

DOC = support.SOURCE_DIR / "docs" / "library.md"
SECTION = "## From Python"
SCRIPT_NAME = "factory.py"


def example_blocks():
    """The section's fenced blocks by language, in order, and the section."""
    text = DOC.read_text()
    start = text.index(SECTION)
    end = text.find("\n## ", start + 1)
    section = text[start : end if end != -1 else len(text)]
    blocks = {}
    for language, body in re.findall(r"^```(\w*)\n(.*?)^```$", section, re.S | re.M):
        blocks.setdefault(language, []).append(body)
    return blocks, section


def snapshot(root: Path) -> dict:
    """Every file under `root` (links not followed) and a digest of it."""
    files = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = Path(folder, name)
            digest = "link" if path.is_symlink() else hashlib.sha256(path.read_bytes()).hexdigest()
            files[str(path.relative_to(root))] = digest
    return files


class LibraryDocTest(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory(prefix="camlib-doc-")
        self.addCleanup(scratch.cleanup)
        self.work = Path(scratch.name) / "source"
        self.tmp = Path(scratch.name) / "tmp"
        build = self.work / "build"
        (build / "demo-scenario").mkdir(parents=True)
        self.tmp.mkdir()
        support.demo_scenario(build / "demo-scenario")
        for name in ("python", "firmware"):
            (build / name).symlink_to(support.BUILD_DIR / name, target_is_directory=True)

    def test_the_example_runs_as_written_and_prints_what_the_text_shows(self):
        blocks, section = example_blocks()
        self.assertEqual(sorted(blocks), ["python", "sh", "text"])
        self.assertEqual([len(b) for b in blocks.values()], [1, 1, 1])
        self.assertIn(f"Save it as `{SCRIPT_NAME}`", section)
        (self.work / SCRIPT_NAME).write_text(blocks["python"][0])
        before = snapshot(self.work)

        run = subprocess.run(
            ["bash", "-e", "-c", blocks["sh"][0]],
            cwd=self.work,
            env=support.clean_environment(TMPDIR=str(self.tmp)),
            capture_output=True,
            text=True,
            timeout=300,
        )
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertEqual(run.stderr, "")
        self.assertEqual(run.stdout, blocks["text"][0])

        # The burn went to the copy the commands made, not to the scenario
        # they copied, and nothing else under the tree changed.
        flashes = list(self.tmp.glob("*/demo-camera.bin"))
        self.assertEqual(len(flashes), 1, flashes)
        image = support.NEW_FIRMWARE.read_bytes()
        self.assertEqual(flashes[0].read_bytes()[: len(image)], image)
        self.assertEqual(snapshot(self.work), before)


if __name__ == "__main__":
    unittest.main()

"""The Python module camlib against simulated cameras.

The library keeps its state for the whole process, so the cases that need
another start (another scenario, another library) run in child processes;
the others share one scenario: the demo's two cameras, an erased camera with
a name outside ASCII, a camera to burn, and one the library leaves out."""

import ctypes
import os
import shutil
import subprocess
import tempfile
import textwrap
import unittest
from pathlib import Path

import python_test_support as support

import camlib

ERASED_NAME = "Leer 摄像头 \U0001F4F7"  # a character outside the BMP: a surrogate pair
NAMES = ["Quillon Demo Camera", "Other Camera", ERASED_NAME, "Burn Target"]
LEFT_OUT = "Plain Camera: no vendor extension unit; it cannot be upgraded"

_scratch = None
_scenario = None


def setUpModule():
    global _scratch, _scenario
    _scratch = tempfile.TemporaryDirectory(prefix="camlib-python-")
    _scenario = Path(_scratch.name)
    erased = support.demo_camera_like(ERASED_NAME, "usb#vid_1d6b&pid_0106&mi_00#erased")
    erased["flash"]["ids"] = {"90": "c2 12"}  # answers only the two-byte command
    extra = [
        erased,
        support.demo_camera_like("Burn Target", "usb#vid_1d6b&pid_0107&mi_00#burn", "burn.bin"),
        {"name": "Plain Camera", "path": "usb#vid_1d6b&pid_0108&mi_00#plain", "xu_node": -1},
    ]
    support.demo_scenario(_scenario, extra)
    shutil.copyfile(support.OLD_FIRMWARE, _scenario / "burn.bin")
    for name in ("QUILLON_DEVICE", "QUILLON_SIMULATOR_TRACE", "CAMLIB_LIBRARY"):
        os.environ.pop(name, None)
    os.environ["QUILLON_SIMULATOR"] = str(_scenario)


def tearDownModule():
    _scratch.cleanup()


def camera(name: str) -> camlib.Camera:
    return next(c for c in camlib.cameras() if c.name == name)


class HeaderTest(unittest.TestCase):
    """The module's types against camlib.h as the C compiler sees it."""

    @classmethod
    def setUpClass(cls):
        out = subprocess.run(
            [str(support.HEADER_FACTS)], capture_output=True, text=True, check=True
        ).stdout
        cls.facts = {name: int(value) for name, value in map(str.split, out.splitlines())}

    def test_device_info_has_the_c_layout(self):
        self.assertEqual(ctypes.sizeof(camlib.DeviceInfo), self.facts["size.DeviceInfo"])
        self.assertEqual(ctypes.alignment(camlib.DeviceInfo), self.facts["align.DeviceInfo"])
        for name, _ in camlib.DeviceInfo._fields_:
            field = getattr(camlib.DeviceInfo, name)
            with self.subTest(field=name):
                self.assertEqual(field.offset, self.facts[f"offset.{name}"])
                self.assertEqual(field.size, self.facts[f"size.{name}"])
        unit_size = camlib.DeviceInfo.friendName.size // 1024
        self.assertEqual(unit_size, self.facts["size.CamChar16"])

    def test_sizes_and_error_codes_are_the_headers(self):
        self.assertEqual(camlib.ROM_CODE_SIZE, self.facts["value.CAM_ROM_CODE_SIZE"])
        self.assertEqual(camlib.FLASH_ID_SIZE, self.facts["value.CAM_FLASH_ID_SIZE"])
        header_codes = {n[6:]: v for n, v in self.facts.items() if n.startswith("value.ERR_")}
        self.assertEqual({c.name: c.value for c in camlib.ErrorCode}, header_codes)


class ListingTest(unittest.TestCase):
    def test_lists_the_cameras_with_their_names_paths_and_chips(self):
        cameras = camlib.cameras()
        self.assertEqual([c.name for c in cameras], NAMES)
        self.assertEqual([c.index for c in cameras], [0, 1, 2, 3])
        self.assertEqual(cameras[0].path, "usb#vid_1d6b&pid_0102&mi_00#7&2c4f1a0b&0&0000")
        self.assertTrue(all(c.chip_id == 0x88 and c.class_size == 0x20000 for c in cameras))

    def test_tells_why_a_camera_was_left_out(self):
        camlib.cameras()
        self.assertEqual(camlib.diagnostics(), LEFT_OUT)

    def test_a_camera_of_an_earlier_listing_is_refused(self):
        old = camlib.cameras()[0]
        camlib.cameras()
        with self.assertRaisesRegex(LookupError, "earlier listing"):
            old.firmware_id()


class TextTest(unittest.TestCase):
    """Texts that are not plain ASCII, or no text at all, never fail to decode."""

    def test_a_name_outside_ascii_comes_whole(self):
        self.assertEqual(camera(ERASED_NAME).name, ERASED_NAME)

    def test_a_unit_that_is_no_character_is_shown_escaped(self):
        info = camlib.DeviceInfo()
        units = [ord("A"), 0xD800, ord("B"), 0xDC00, 0xD83D, 0xDCF7]
        for i, unit in enumerate(units):
            info.friendName[i] = unit
        info.devicePath[:] = [ord("p")] * 1024  # fills the field: no terminator
        cam = camlib.Camera._from_info(0, info, 0)
        self.assertEqual(cam.name, "A\\ud800B\\udc00\U0001F4F7")
        self.assertEqual(cam.path, "p" * 1024)

    def test_an_erased_camera_reads_as_escaped_bytes(self):
        erased = camera(ERASED_NAME)
        self.assertEqual(erased.firmware_id(), b"\xff" * 4)
        self.assertEqual(erased.firmware_version_bytes(raw=True), b"\xff" * 35)
        self.assertEqual(erased.firmware_version(raw=True), "\\xff" * 35)
        formatted = erased.firmware_version()
        self.assertTrue(formatted.startswith("\\xff\\xff\\xff\\xff-"), formatted)
        formatted.encode("ascii")  # printable anywhere


class ReadingTest(unittest.TestCase):
    def test_reads_what_identifies_the_demo_camera_and_its_firmware(self):
        demo = camera("Quillon Demo Camera")
        self.assertEqual(demo.chip(), camlib.ChipId(2, 0x88))
        self.assertEqual(demo.firmware_id(), support.DEMO_FIRMWARE_ID)
        self.assertEqual(demo.rom_code(), ("QMCT0", 1))
        self.assertEqual(demo.flash_id(), bytes.fromhex("c22010"))
        raw = "2411ADEMO------QUILLON---" + support.OLD_DAY
        self.assertEqual(demo.firmware_version(raw=True), raw)
        self.assertEqual(demo.firmware_version(), "2411-DEMO-A-V240315_09_15-QUILLON")

    def test_reads_each_camera_by_its_own_index(self):
        cameras = camlib.cameras()
        ids = ["51444d31", "51444d39", "ffffffff", "51444d31"]
        self.assertEqual([c.firmware_id().hex() for c in cameras], ids)
        flash_ids = ["c22010", "c22010", "c212", "c22010"]
        self.assertEqual([c.flash_id().hex() for c in cameras], flash_ids)


class BurnTest(unittest.TestCase):
    def setUp(self):
        # The simulator writes each change of the flash through to its file,
        # so with the file old again a case sees only its own burn there.
        shutil.copyfile(support.OLD_FIRMWARE, _scenario / "burn.bin")
        self.target = camera("Burn Target")
        self.image = support.NEW_FIRMWARE.read_bytes()

    def flash(self) -> bytes:
        return (_scenario / "burn.bin").read_bytes()[: len(self.image)]

    def test_burns_with_progress_rising_to_the_top(self):
        seen = []
        self.target.burn(self.image, seen.append)
        # Writing goes up to one half and checking starts from there, so
        # the half may come twice; nothing ever goes back.
        falls = [(a, b) for a, b in zip(seen, seen[1:]) if b < a]
        self.assertEqual(falls, [])
        self.assertGreater(len(set(seen)), 100)
        self.assertGreaterEqual(seen[0], 0.0)
        self.assertEqual(seen[-1], 1.0)
        self.assertEqual(self.flash(), self.image)
        self.assertTrue(self.target.firmware_version(raw=True).endswith(support.NEW_DAY))

    def test_ctrl_c_in_the_progress_callback_waits_for_the_burn(self):
        calls = []

        def progress(fraction):
            calls.append(fraction)
            raise KeyboardInterrupt

        with self.assertRaises(KeyboardInterrupt):
            self.target.burn(self.image, progress)
        self.assertEqual(calls, [0.0])  # not called again once it failed
        self.assertEqual(self.flash(), self.image)

    def test_a_failed_burn_raises_the_code_and_its_meaning(self):
        before = self.flash()
        with self.assertRaises(camlib.CamError) as raised:
            self.target.burn(self.image, flash_type=0)
        error = raised.exception
        self.assertEqual(error.function, "CamBurnFirmware")
        self.assertIs(error.code, camlib.ErrorCode.ERR_NO_FLASH_TYPE)
        self.assertIn("error 12 (ERR_NO_FLASH_TYPE): the burn was given flash type 0", str(error))
        self.assertEqual(self.target.last_error(), camlib.ErrorCode.ERR_NO_FLASH_TYPE)
        self.assertEqual(self.flash(), before)


class StartTest(unittest.TestCase):
    """Starting the library, in a fresh process each."""

    def setUp(self):
        scratch = tempfile.TemporaryDirectory(prefix="camlib-python-")
        self.addCleanup(scratch.cleanup)
        self.dir = Path(scratch.name)

    def run_child(self, code: str, **env) -> subprocess.CompletedProcess:
        env.setdefault("QUILLON_SIMULATOR", str(self.dir))
        return support.run_python(textwrap.dedent(code), support.clean_environment(**env))

    def test_no_camera_to_use_raises_the_code_and_the_reasons(self):
        cases = [
            (
                '{"cameras": [{"name": "X", "nmae": "y"}]}',
                camlib.ErrorCode.ERR_COM_INIT,
                "cameras[0].nmae: unknown field",
            ),
            (
                '{"cameras": [{"name": "Plain", "xu_node": -1}]}',
                camlib.ErrorCode.ERR_ENUM_FAILED,
                "Plain: no vendor extension unit",
            ),
        ]
        for scenario, code, reason in cases:
            with self.subTest(code=code.name):
                (self.dir / "cameras.json").write_text(scenario)
                child = self.run_child(
                    """
                    import camlib
                    try:
                        camlib.cameras()
                    except camlib.CamError as e:
                        print(e.function, e.code.name, repr(e.details))
                        print(e)
                    """
                )
                self.assertEqual(child.returncode, 0, child.stderr)
                first, message = child.stdout.split("\n", 1)
                self.assertTrue(first.startswith(f"CamInitialize {code.name} "), first)
                self.assertIn(reason, first)
                self.assertIn(f"CamInitialize failed: error {int(code)} ({code.name})", message)
                self.assertIn(reason, message)

    def test_a_camera_asked_for_by_vendor_and_product(self):
        support.demo_scenario(self.dir)
        child = self.run_child(
            """
            import camlib
            try:
                camlib.initialize("1d6b9999")
            except camlib.CamError as e:
                print(e.details)
            camlib.initialize("1d6b0105")
            print([c.name for c in camlib.cameras()])
            """
        )
        self.assertEqual(
            child.stdout,
            "asked for the camera 1d6b9999\n['Quillon Demo Camera', 'Other Camera']\n",
            child.stderr,
        )

    def test_the_library_named_by_the_environment_is_used_and_nothing_else(self):
        support.demo_scenario(self.dir)
        source_module = support.SOURCE_DIR / "python"  # knows no build tree
        code = f"""
            import sys
            sys.path.insert(0, {str(source_module)!r})
            import camlib
            try:
                print(len(camlib.cameras()), camlib.library_path())
            except camlib.LibraryNotFound as e:
                print(e)
            """
        found = self.run_child(code, CAMLIB_LIBRARY=str(support.LIBRARY))
        self.assertEqual(found.stdout, f"2 {support.LIBRARY}\n", found.stderr)
        missing = self.run_child(code, CAMLIB_LIBRARY=str(self.dir / "libcamlib.so.1"))
        self.assertEqual(missing.returncode, 0, missing.stderr)
        self.assertTrue(missing.stdout.startswith(f"CAMLIB_LIBRARY={self.dir}/libcamlib.so.1: "))

    def test_no_library_found_says_where_it_looked(self):
        # The build tree's library gone, and none for the dynamic linker.
        child = self.run_child(
            f"""
            import camlib
            camlib._BUILT_LIBRARY = {str(self.dir / "gone" / "libcamlib.so.1")!r}
            camlib._SYSTEM_NAMES = ("libcamlib-absent.so.1",)
            try:
                camlib.cameras()
            except camlib.LibraryNotFound as e:
                print(e)
            """
        )
        self.assertEqual(child.returncode, 0, child.stderr)
        self.assertEqual(
            child.stdout.splitlines(),
            [
                "the camera library libcamlib was not found; looked at:",
                "  CAMLIB_LIBRARY (not set)",
                f"  {self.dir}/gone/libcamlib.so.1 (the build tree's library: no such file)",
                "  libcamlib-absent.so.1 (the dynamic linker's search: libcamlib-absent.so.1: "
                "cannot open shared object file: No such file or directory)",
                "Set CAMLIB_LIBRARY to the library's path.",
            ],
        )

    def test_the_installed_module_finds_the_library_installed_with_it(self):
        # An install tree under a prefix the build never saw, laid out as
        # cmake --install lays it out.
        support.demo_scenario(self.dir)
        installed = support.BUILD_DIR / "python" / "installed" / "camlib.py"
        relative = next(
            line.split('"')[1]
            for line in installed.read_text().splitlines()
            if line.startswith("_INSTALLED_LIBRARY = ")
        )
        module_dir = self.dir / "prefix" / "lib" / "python3" / "dist-packages"
        module_dir.mkdir(parents=True)
        shutil.copyfile(installed, module_dir / "camlib.py")
        library = Path(os.path.normpath(module_dir / relative))
        library.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(support.LIBRARY, library)
        child = self.run_child(
            f"""
            import sys
            sys.path.insert(0, {str(module_dir)!r})
            import camlib
            print(len(camlib.cameras()), camlib.library_path())
            """
        )
        self.assertEqual(child.stdout, f"2 {library}\n", child.stderr)


if __name__ == "__main__":
    unittest.main()

"""The camera library (libcamlib) from Python.

List the cameras the library can upgrade, read what identifies them and their
firmware, and burn a firmware image with progress:

    import camlib

    for camera in camlib.cameras():
        print(camera.index, camera.name, camera.firmware_id().hex(),
              camera.firmware_version())
    camera.burn(image, progress=lambda fraction: print(f"{fraction:.0%}"))

A failing call raises CamError, which carries the library's error code and
what it means. Set QUILLON_SIMULATOR=<scenario dir> before the first call to
work on simulated cameras, QUILLON_DEVICE=<camera> to see only one camera.

The library is found, in this order: the file named by CAMLIB_LIBRARY; the
library of the build tree, for the copy of this module that a build keeps
next to it; the library installed beside this module; libcamlib.so.1, then
libcamlib.so, wherever the dynamic linker finds them.

The library is not meant to be entered from two threads at once.
"""

import ctypes
import enum
import os
import re
from typing import Callable, List, NamedTuple, Optional, Tuple

__all__ = [
    "LIBRARY_ENV",
    "ROM_CODE_SIZE",
    "FLASH_ID_SIZE",
    "ErrorCode",
    "CamError",
    "LibraryNotFound",
    "DeviceInfo",
    "ProgressCallback",
    "ChipId",
    "Camera",
    "library",
    "library_path",
    "initialize",
    "cameras",
    "diagnostics",
]

# The environment variable that names the library file to load.
LIBRARY_ENV = "CAMLIB_LIBRARY"

# Where this copy of the module finds its library. The build fills these in
# for the copy it keeps in the build tree and for the copy it installs; the
# installed path is relative to this file's folder, so the installed tree can
# be moved (another prefix, a package's staging folder) as a whole.
_BUILT_LIBRARY = None
_INSTALLED_LIBRARY = None

# Names the dynamic linker resolves: the versioned library, then the plain one.
_SYSTEM_NAMES = ("libcamlib.so.1", "libcamlib.so")

ROM_CODE_SIZE = 6  # CAM_ROM_CODE_SIZE
FLASH_ID_SIZE = 3  # CAM_FLASH_ID_SIZE
_VERSION_TEXT_SIZE = 64  # the library writes 56 bytes; callers pass 64
_TEXT_UNITS = 1024


class ErrorCode(enum.IntEnum):
    """The library's error codes (enum CamError of camlib.h)."""

    ERR_ENUM_FAILED = 2
    ERR_FLASH_UNPROTECT = 3
    ERR_FLASH_ERASE = 4
    ERR_ROM_ID_READ = 8
    ERR_CHIP_IDENT = 9
    ERR_NO_FLASH_TYPE = 12
    ERR_VERIFY = 13
    ERR_COM_INIT = 14
    ERR_NO_MEMORY = 16
    ERR_STREAM_STATE_READ = 17
    ERR_STREAMING = 18
    ERR_IMAGE_TOO_LARGE = 19


_MEANINGS = {
    ErrorCode.ERR_ENUM_FAILED: "no qualifying camera was found",
    ErrorCode.ERR_FLASH_UNPROTECT: "the flash could not be prepared for writing",
    ErrorCode.ERR_FLASH_ERASE: "the erase failed, or left bytes that are not blank",
    ErrorCode.ERR_ROM_ID_READ: "the chip's ROM identification could not be read",
    ErrorCode.ERR_CHIP_IDENT: "the chip could not be identified",
    ErrorCode.ERR_NO_FLASH_TYPE: "the burn was given flash type 0; "
    "nothing was sent to the camera",
    ErrorCode.ERR_VERIFY: "data read back differ from the image",
    ErrorCode.ERR_COM_INIT: "the platform layer could not start",
    ErrorCode.ERR_NO_MEMORY: "no memory for the working copy of the image",
    ErrorCode.ERR_STREAM_STATE_READ: "whether the camera streams could not be read",
    ErrorCode.ERR_STREAMING: "the camera is streaming video; the flash was not touched. "
    "Close the video and try again",
    ErrorCode.ERR_IMAGE_TOO_LARGE: "the image is longer than the camera's flash; "
    "nothing was written",
}


class CamError(Exception):
    """A library call that failed.

    `function` is the library function, `code` the camera's error code as
    CamGetLastError gave it after the failure (an ErrorCode when it is one of
    the library's, 0 when none was ever recorded), `text` what the code means,
    `details` the library's reasons (CamGetDiagnostics) when a listing failed.
    Error codes are sticky: some failures record no code, and the code may then
    come from an earlier failure on the same camera.
    """

    def __init__(self, function: str, code: int, details: str = ""):
        self.function = function
        self.code = _error_code(code)
        self.text = _meaning(self.code)
        self.details = details
        message = f"{function} failed: error {int(self.code)}"
        if isinstance(self.code, ErrorCode):
            message += f" ({self.code.name})"
        message += f": {self.text}"
        if details:
            message += "\n" + details
        super().__init__(message)


class LibraryNotFound(OSError):
    """The library could not be loaded; the message says where it was looked for."""


class DeviceInfo(ctypes.Structure):
    """One camera as the library describes it (struct DeviceInfo of camlib.h).

    Texts are UTF-16, zero-filled after the text; a text that fills its field
    has no terminator."""

    _fields_ = [
        ("friendName", ctypes.c_uint16 * _TEXT_UNITS),
        ("devicePath", ctypes.c_uint16 * _TEXT_UNITS),
        ("classSize", ctypes.c_uint32),
        ("chipID", ctypes.c_uint8),
    ]


# Progress of a burn: (context, fraction from 0.0 to 1.0).
ProgressCallback = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_float)


class ChipId(NamedTuple):
    """The chip of a camera: its class (0 to 3, or -1 for a chip the library
    does not know) and its chip-ID byte."""

    chip_class: int
    id: int


# ------------------------------------------------------------------- texts ---

_LONE_SURROGATE = re.compile("[\ud800-\udfff]")


def _utf16_text(field) -> str:
    """The text of a UTF-16 field up to its first zero unit. A unit that is
    no character (a lone surrogate) is shown as its escape, \\udXXX."""
    units = list(field)
    if 0 in units:
        units = units[: units.index(0)]
    data = b"".join(unit.to_bytes(2, "little") for unit in units)
    text = data.decode("utf-16-le", "surrogatepass")
    return _LONE_SURROGATE.sub(lambda m: "\\u%04x" % ord(m.group()), text)


def _byte_text(data: bytes) -> str:
    """Bytes as text: UTF-8 where they are, \\xNN escapes where they are not
    (an erased flash reads 0xFF)."""
    return data.decode("utf-8", "backslashreplace")


def _terminated(buffer) -> bytes:
    """The bytes of a C text buffer up to its first NUL."""
    return bytes(buffer).split(b"\0", 1)[0]


def _error_code(code: int):
    try:
        return ErrorCode(code)
    except ValueError:
        return code


def _meaning(code) -> str:
    if code == 0:
        return "no error code was recorded"
    return _MEANINGS.get(code, "an error code this module does not know")


# ----------------------------------------------------------------- loading ---

_C = ctypes  # shorter prototypes
_PROTOTYPES = {
    "CamInitialize": (_C.c_char_p,),
    "CamEnumDevices": (_C.POINTER(DeviceInfo), _C.POINTER(_C.c_int32), _C.c_int32),
    "CamGetChipId": (_C.c_int32, _C.POINTER(_C.c_int32), _C.POINTER(_C.c_uint8)),
    "CamGetFirmwareId": (_C.c_int32, _C.POINTER(_C.c_uint8), _C.c_int32),
    "CamSelectDevice": (_C.c_int32,),
    "CamGetLastError": (_C.POINTER(_C.c_int32),),
    "CamGetFirmwareVersion": (_C.c_char_p, _C.c_int32, _C.c_uint8),
    "CamGetFlashType": (_C.POINTER(_C.c_int32), _C.c_uint8),
    "CamBurnFirmware": (
        _C.c_char_p,
        _C.c_int32,
        ProgressCallback,
        _C.c_void_p,
        _C.c_int32,
        _C.c_uint8,
    ),
    "CamFinishUpgrade": (),
    "CamGetRomCode": (_C.c_int32, _C.c_char_p, _C.c_int32, _C.POINTER(_C.c_int32)),
    "CamGetFlashId": (_C.c_int32, _C.POINTER(_C.c_uint8), _C.c_int32, _C.POINTER(_C.c_int32)),
    "CamGetDiagnostics": (_C.c_char_p, _C.c_int32),
}

_lib = None
_lib_path = None


def _declare(lib) -> None:
    for name, argtypes in _PROTOTYPES.items():
        function = getattr(lib, name)
        function.argtypes = argtypes
        function.restype = ctypes.c_int32


def _candidates() -> List[Tuple[str, str, bool]]:
    """(what, path or name, whether it is a file path) in the order tried."""
    found = []
    if _BUILT_LIBRARY:
        found.append(("the build tree's library", _BUILT_LIBRARY, True))
    if _INSTALLED_LIBRARY:
        here = os.path.dirname(os.path.abspath(__file__))
        path = os.path.normpath(os.path.join(here, _INSTALLED_LIBRARY))
        found.append(("the library installed with this module", path, True))
    for name in _SYSTEM_NAMES:
        found.append(("the dynamic linker's search", name, False))
    return found


def _load():
    """Loads the library (once) and declares its functions."""
    global _lib, _lib_path
    if _lib is not None:
        return _lib
    explicit = os.environ.get(LIBRARY_ENV)
    if explicit:
        try:
            lib = ctypes.CDLL(explicit)
        except OSError as error:
            raise LibraryNotFound(f"{LIBRARY_ENV}={explicit}: {error}") from None
        path = explicit
    else:
        lib, path = _load_first_found()
    _declare(lib)
    _lib, _lib_path = lib, path
    return lib


def _load_first_found():
    looked = [f"{LIBRARY_ENV} (not set)"]
    for what, where, is_file in _candidates():
        if is_file and not os.path.exists(where):
            looked.append(f"{where} ({what}: no such file)")
            continue
        try:
            return ctypes.CDLL(where), where
        except OSError as error:
            if is_file:
                # A library that is there but does not load is not passed over
                # for another one: that would hide the fault.
                raise LibraryNotFound(f"{where} ({what}): {error}") from None
            looked.append(f"{where} ({what}: {error})")
    raise LibraryNotFound(
        "the camera library libcamlib was not found; looked at:\n  "
        + "\n  ".join(looked)
        + f"\nSet {LIBRARY_ENV} to the library's path."
    )


def library() -> ctypes.CDLL:
    """The loaded library, its functions declared with their argument and
    result types, for calls the module does not wrap."""
    return _load()


def library_path() -> str:
    """The library this module uses (loading it if need be)."""
    _load()
    return _lib_path


# ------------------------------------------------------------ the library ---


def _last_error() -> int:
    code = ctypes.c_int32(0)
    if _load().CamGetLastError(ctypes.byref(code)) != 0:
        return 0
    return code.value


def _check(result: int, function: str) -> None:
    if result != 0:
        raise CamError(function, _last_error())


def diagnostics() -> str:
    """Why the last listing could not start or left cameras out, one reason a
    line, in English; empty when nothing was left out."""
    size = 4096
    while True:
        buffer = ctypes.create_string_buffer(size)
        cut = _load().CamGetDiagnostics(buffer, size) != 0
        if not cut or size >= 1 << 20:
            return _byte_text(buffer.value)
        size *= 4


def initialize(vid_pid: Optional[str] = None) -> None:
    """Starts the library and selects a camera: the first, or the one whose
    8-character vendor/product text ("1d6b0102") is `vid_pid`. Does nothing
    once it has succeeded. Raises CamError, with the library's reasons, when
    no camera can be used."""
    wanted = None if vid_pid is None else vid_pid.encode("ascii")
    if _load().CamInitialize(wanted) != 0:
        details = diagnostics()
        if vid_pid is not None:
            details = "\n".join(filter(None, [details, f"asked for the camera {vid_pid}"]))
        raise CamError("CamInitialize", _last_error(), details)


# Each listing invalidates the cameras of the one before: the library's indexes
# may have moved.
_listing = 0


def cameras(max_count: int = 64) -> List["Camera"]:
    """The cameras the library can upgrade, listed afresh (initialising the
    library first). Cameras of an earlier listing can no longer be used."""
    global _listing
    initialize()
    infos = (DeviceInfo * max_count)()
    count = ctypes.c_int32(0)
    _listing += 1
    if _load().CamEnumDevices(infos, ctypes.byref(count), max_count) != 0:
        return []
    return [Camera._from_info(i, infos[i], _listing) for i in range(count.value)]


class Camera:
    """One camera of a listing by cameras(); the calls below address it by its
    place in that listing."""

    def __init__(self, index: int, name: str, path: str, class_size: int, chip_id: int):
        self.index = index
        self.name = name
        self.path = path
        self.class_size = class_size
        self.chip_id = chip_id
        self._listing = _listing

    @classmethod
    def _from_info(cls, index: int, info: DeviceInfo, listing: int) -> "Camera":
        name, path = _utf16_text(info.friendName), _utf16_text(info.devicePath)
        camera = cls(index, name, path, info.classSize, info.chipID)
        camera._listing = listing
        return camera

    def __repr__(self) -> str:
        return f"Camera({self.index}, {self.name!r}, chip 0x{self.chip_id:02x})"

    def _library(self):
        if self._listing != _listing:
            raise LookupError(f"{self!r} is from an earlier listing; call camlib.cameras() again")
        return _load()

    def _selected(self):
        lib = self._library()
        if lib.CamSelectDevice(self.index) != 0:
            raise LookupError(f"{self!r} is no longer listed")
        return lib

    def chip(self) -> ChipId:
        """The chip class and chip-ID byte, read from the camera."""
        chip_class, chip_id = ctypes.c_int32(-1), ctypes.c_uint8(0)
        result = self._library().CamGetChipId(
            self.index, ctypes.byref(chip_class), ctypes.byref(chip_id)
        )
        _check(result, "CamGetChipId")
        return ChipId(chip_class.value, chip_id.value)

    def firmware_id(self) -> bytes:
        """The 4-byte firmware identifier in the camera's flash (FF FF FF FF
        when the flash holds no firmware)."""
        buffer = (ctypes.c_uint8 * 4)()
        _check(self._library().CamGetFirmwareId(self.index, buffer, 4), "CamGetFirmwareId")
        return bytes(buffer)

    def rom_code(self) -> Tuple[str, int]:
        """The chip's ROM code ("QMCT0") and ROM version byte."""
        code, version = ctypes.create_string_buffer(ROM_CODE_SIZE), ctypes.c_int32(0)
        result = self._library().CamGetRomCode(
            self.index, code, ROM_CODE_SIZE, ctypes.byref(version)
        )
        _check(result, "CamGetRomCode")
        return _byte_text(code.value), version.value

    def flash_id(self) -> bytes:
        """The JEDEC ID of the camera's serial flash: 3 bytes, or 2."""
        buffer, length = (ctypes.c_uint8 * FLASH_ID_SIZE)(), ctypes.c_int32(0)
        result = self._library().CamGetFlashId(
            self.index, buffer, FLASH_ID_SIZE, ctypes.byref(length)
        )
        _check(result, "CamGetFlashId")
        return bytes(buffer[: length.value])

    def firmware_version_bytes(self, raw: bool = False) -> bytes:
        """The firmware version as the flash holds it, up to its terminator.
        `raw`: the 35 characters stored (code version 5, customer version 10,
        customer 10, date version 10); else the formatted text."""
        lib = self._selected()
        buffer = ctypes.create_string_buffer(_VERSION_TEXT_SIZE)
        result = lib.CamGetFirmwareVersion(buffer, _VERSION_TEXT_SIZE, 1 if raw else 0)
        _check(result, "CamGetFirmwareVersion")
        return _terminated(buffer)

    def firmware_version(self, raw: bool = False) -> str:
        """The firmware version as text; bytes that are no text (0xFF of an
        erased flash) are shown as \\xNN escapes."""
        return _byte_text(self.firmware_version_bytes(raw))

    def flash_type(self, allow_fallback: bool = True) -> int:
        """The serial flash's type; with `allow_fallback` an unknown flash
        falls back to the type the camera's firmware records."""
        lib = self._selected()
        flash_type = ctypes.c_int32(0)
        result = lib.CamGetFlashType(ctypes.byref(flash_type), 1 if allow_fallback else 0)
        _check(result, "CamGetFlashType")
        return flash_type.value

    def last_error(self) -> int:
        """The camera's last error code (0: none recorded)."""
        self._selected()
        return _error_code(_last_error())

    def burn(
        self,
        image: bytes,
        progress: Optional[Callable[[float], None]] = None,
        *,
        flash_type: Optional[int] = None,
        full_verify: bool = True,
        finish: bool = True,
    ) -> None:
        """Replaces the camera's firmware with `image` and reads it back
        (`full_verify`: every byte, else 8 bytes in every 1024).

        `progress(fraction)` is called from 0.0 to 1.0 while the flash is
        written and checked. The burn cannot be interrupted: an exception that
        `progress` raises (KeyboardInterrupt of a Ctrl-C among them) is raised
        again once the burn has ended.
        `flash_type`: as flash_type() tells it, asked for when None (a flash
        nothing identifies is burnt as type 1, as quillon does). `finish`: make
        the register change that follows a successful burn (chips that need
        none are left alone). Raises CamError when the burn fails."""
        lib = self._selected()
        image = bytes(image)
        if flash_type is None:
            flash_type = self._flash_type_or_default(lib)
        failures = []

        def report(_context, fraction):
            if failures:
                return
            try:
                progress(fraction)
            except BaseException as error:  # Ctrl-C too: raised once the flash is whole
                failures.append(error)

        # The callback object must outlive the call: this frame holds it.
        callback = ProgressCallback(report) if progress is not None else ProgressCallback()
        verify = 1 if full_verify else 0
        result = lib.CamBurnFirmware(image, len(image), callback, None, flash_type, verify)
        if result != 0:
            cause = failures[0] if failures else None
            raise CamError("CamBurnFirmware", _last_error()) from cause
        if finish:
            # Fails, changing nothing, for chips without a finishing step.
            lib.CamFinishUpgrade()
        if failures:
            raise failures[0]

    @staticmethod
    def _flash_type_or_default(lib) -> int:
        flash_type = ctypes.c_int32(0)
        if lib.CamGetFlashType(ctypes.byref(flash_type), 1) != 0 or flash_type.value == 0:
            return 1
        return flash_type.value

/* A C program that uses the camera library as a factory script would: include
 * the header, link the library, enumerate the simulated cameras and ask why the
 * one without the vendor extension unit was left out. */
#include <stdio.h>
#include <string.h>

#include "camlib/camlib.h"

/* Reads the library's last error code into a variable primed with -1, so a printed -1 means
   CamGetLastError wrote nothing; it always returns 1 so that main can pass it on as the exit
   status. */
static int fail(const char* what) {
    int32_t error = -1;
    CamGetLastError(&error);
    fprintf(stderr, "camlib C test: %s (error code %d)\n", what, (int)error);
    return 1;
}

/* The checks run in a fixed order and main returns at the first failure. The calls made before
   CamInitialize must be refused, then camera 0 is enumerated and read, and the diagnostics text is
   checked last, because it only has content after an enumeration. */
int main(void) {
    DeviceInfo infos[4];
    int32_t count = -1;
    int32_t chipClass = -1;
    uint8_t chipId = 0;
    uint8_t firmwareId[4] = {0, 0, 0, 0};
    char name[8];
    char reasons[256];
    char small[8];
    char romCode[CAM_ROM_CODE_SIZE];
    int32_t romVersion = -1;
    uint8_t flashId[CAM_FLASH_ID_SIZE] = {0, 0, 0};
    int32_t flashIdLength = -1;
    int i;

    /* A C caller must see the same record layout as the library: two 1024-element 16-bit text
       fields, 2 * 1024 * 2 bytes, plus two 4-byte fields, 4104 bytes in all. */
    if (sizeof(DeviceInfo) != 2 * 1024 * 2 + 4 + 4) return fail("DeviceInfo layout");
    if (CamEnumDevices(infos, &count, 4) != 1) return fail("works before initialisation");
    /* A refused call must leave its output alone, so romVersion still holds its -1. */
    if (CamGetRomCode(0, romCode, (int32_t)sizeof romCode, &romVersion) != 1 || romVersion != -1)
        return fail("CamGetRomCode before initialisation");
    /* Filling the buffer with 'x' shows that the library writes the terminator itself: before any
       enumeration the text is empty and the call still returns 0. */
    memset(reasons, 'x', sizeof reasons);
    if (CamGetDiagnostics(reasons, (int32_t)sizeof reasons) != 0 || reasons[0] != 0)
        return fail("reasons before initialisation");
    /* A null buffer or zero room is refused with 1, even before initialisation. */
    if (CamGetDiagnostics(NULL, 16) != 1 || CamGetDiagnostics(reasons, 0) != 1)
        return fail("CamGetDiagnostics without room");
    if (CamInitialize(NULL) != 0) return fail("CamInitialize");
    memset(infos, 0, sizeof infos);
    if (CamEnumDevices(infos, &count, 4) != 0) return fail("CamEnumDevices");
    if (count != 1) return fail("expected one camera");
    /* friendName holds 16-bit characters; the low byte of each is copied, at most 7 of them, so
       name[8] always keeps room for the terminator. */
    for (i = 0; i < 7 && infos[0].friendName[i]; ++i) name[i] = (char)infos[0].friendName[i];
    name[i] = 0;
    if (strcmp(name, "C Cam") != 0) return fail("friendly name");
    if (infos[0].chipID != 0x88 || infos[0].classSize != 0x20000) return fail("chip record");
    if (CamGetChipId(0, &chipClass, &chipId) != 0 || chipClass != 2 || chipId != 0x88)
        return fail("CamGetChipId");
    if (CamGetFirmwareId(0, firmwareId, 4) != 0) return fail("CamGetFirmwareId");
    if (CamGetRomCode(0, romCode, (int32_t)sizeof romCode, &romVersion) != 0 ||
        strcmp(romCode, "QMCT0") != 0 || romVersion != 1)
        return fail("CamGetRomCode");
    if (CamGetFlashId(0, flashId, (int32_t)sizeof flashId, &flashIdLength) != 0 ||
        flashIdLength != 3 || flashId[0] != 0xc2 || flashId[1] != 0x20 || flashId[2] != 0x13)
        return fail("CamGetFlashId");
    /* Enumeration reported a single camera, so index 1 is out of range and must be refused. */
    if (CamGetFlashId(1, flashId, (int32_t)sizeof flashId, &flashIdLength) != 1)
        return fail("CamGetFlashId of a camera that is not there");
    /* Only the camera without the vendor extension unit was left out, so the text is exactly one
       line with no newline. */
    if (CamGetDiagnostics(reasons, (int32_t)sizeof reasons) != 0 ||
        strcmp(reasons, "C Plain: no vendor extension unit; it cannot be upgraded") != 0)
        return fail("reasons after enumeration");
    /* Not even the first line fits: as much of it as fits, terminated. */
    if (CamGetDiagnostics(small, (int32_t)sizeof small) != 1 || strcmp(small, "C Plain") != 0)
        return fail("reasons cut to the buffer");
    printf("left out: %s\n", reasons);
    printf(
        "camera: %s chip 0x%02x class %d firmware id %02x%02x%02x%02x rom %s v%d flash id "
        "%02x %02x %02x\n",
        name, chipId, (int)chipClass, firmwareId[0], firmwareId[1], firmwareId[2], firmwareId[3],
        romCode, (int)romVersion, flashId[0], flashId[1], flashId[2]);
    return 0;
}

/* A program built against the installed camera library, as a user's project
 * would be: the header from <prefix>/include/camlib, the library found through
 * pkg-config or find_package(camlib). It lists the cameras and prints the
 * chip ID and the raw firmware version of the first one. */
#include <camlib/camlib.h>
#include <stdio.h>
#include <string.h>

int main(void) {
    DeviceInfo infos[4];
    int32_t count = 0;
    int32_t chipClass = -1;
    uint8_t chipId = 0;
    char version[64];
    int32_t error = 0;

    if (CamInitialize(NULL) != 0 || CamEnumDevices(infos, &count, 4) != 0 || count < 1) {
        CamGetLastError(&error);
        fprintf(stderr, "camlib consumer: no camera (error %d)\n", (int)error);
        return 1;
    }
    if (CamGetChipId(0, &chipClass, &chipId) != 0 || CamSelectDevice(0) != 0) {
        fprintf(stderr, "camlib consumer: camera 0 does not answer\n");
        return 1;
    }
    memset(version, 0, sizeof version);
    if (CamGetFirmwareVersion(version, (int32_t)sizeof version - 1, 1) != 0) {
        fprintf(stderr, "camlib consumer: no firmware version\n");
        return 1;
    }
    printf("cameras: %d\nchip: 0x%02x\nversion: %s\n", (int)count, chipId, version);
    return 0;
}

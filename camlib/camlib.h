/* The camera library: find cameras with the vendor extension unit, read their
 * identity and firmware version, and replace their firmware.
 *
 * Every function returns 0 for success and 1 for failure; why a call failed is
 * told by CamGetLastError, and why cameras were left out by CamGetDiagnostics.
 * Compiles as C99 and C++. */
#ifndef QUILLON_CAMLIB_H
#define QUILLON_CAMLIB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
typedef char16_t CamChar16;
#else
typedef uint_least16_t CamChar16;
#endif

#if defined(__GNUC__)
#define CAMLIB_API __attribute__((visibility("default")))
#else
#define CAMLIB_API
#endif

/* Error codes kept per camera (and, for CamInitialize, for the library). */
typedef enum CamError {
    ERR_ENUM_FAILED = 2,        /* no qualifying camera at initialisation */
    ERR_FLASH_UNPROTECT = 3,    /* flash could not be prepared for writing */
    ERR_FLASH_ERASE = 4,        /* erase failed or left bytes that are not blank */
    ERR_ROM_ID_READ = 8,        /* the chip's ROM identification could not be read */
    ERR_CHIP_IDENT = 9,         /* the chip could not be identified */
    ERR_NO_FLASH_TYPE = 12,     /* burn asked for with flash type 0 */
    ERR_VERIFY = 13,            /* data read back differ from the image */
    ERR_COM_INIT = 14,          /* the platform layer could not be initialised */
    ERR_NO_MEMORY = 16,         /* no memory for the working copy of the image */
    ERR_STREAM_STATE_READ = 17, /* the streaming state could not be read */
    ERR_STREAMING = 18,         /* the camera is streaming video; nothing was written */
    ERR_IMAGE_TOO_LARGE = 19    /* the image is longer than the chip's flash; nothing was written */
} CamError;

/* One camera as the library describes it. Texts are UTF-16, zero-filled after
 * the text; a text that fills its field has no terminator. */
typedef struct DeviceInfo {
    CamChar16 friendName[1024];
    CamChar16 devicePath[1024];
    uint32_t classSize;
    uint8_t chipID;
} DeviceInfo;

/* Progress of a burn: (context, fraction from 0.0 to 1.0). */
typedef void (*ProgressCallback)(void* context, float fraction);

CAMLIB_API int32_t CamInitialize(const char* vidPid);
CAMLIB_API int32_t CamEnumDevices(DeviceInfo* infos, int32_t* number, int32_t maxCount);
CAMLIB_API int32_t CamGetChipId(int32_t index, int32_t* chipClass, uint8_t* id);
CAMLIB_API int32_t CamGetFirmwareId(int32_t index, uint8_t* buffer, int32_t size);
CAMLIB_API int32_t CamSelectDevice(int32_t index);
CAMLIB_API int32_t CamGetLastError(int32_t* error);
CAMLIB_API int32_t CamGetFirmwareVersion(char* buffer, int32_t size, uint8_t rawForm);
CAMLIB_API int32_t CamGetFlashType(int32_t* type, uint8_t allowFallback);
CAMLIB_API int32_t CamBurnFirmware(const uint8_t* image, int32_t length, ProgressCallback callback,
                                   void* context, int32_t flashType, uint8_t fullVerify);
CAMLIB_API int32_t CamFinishUpgrade(void);
/* The ROM code of the chip of camera `index`, as identification reads it: up
 * to 5 printable ASCII characters ("QMCT0"), terminated, in `code` (`size` at least
 * CAM_ROM_CODE_SIZE), and the ROM version byte (0 to 255) in `version`. Both are
 * written only on success. Fails when the ROM answers no known code (code 8). */
#define CAM_ROM_CODE_SIZE 6
CAMLIB_API int32_t CamGetRomCode(int32_t index, char* code, int32_t size, int32_t* version);
/* The JEDEC ID bytes of the serial flash of camera `index`, as flash
 * identification reads them (manufacturer, memory type, capacity): 3 bytes, or
 * 2 from a flash that answers only the two-byte commands, in `buffer` (`size` at
 * least CAM_FLASH_ID_SIZE) and their count in `length`, written only on success.
 * Fails when no flash answers. */
#define CAM_FLASH_ID_SIZE 3
CAMLIB_API int32_t CamGetFlashId(int32_t index, uint8_t* buffer, int32_t size, int32_t* length);
/* Why the last CamInitialize or CamEnumDevices could not start or left cameras
 * out, as English text, one reason a line ('\n' between lines), UTF-8; empty
 * when nothing was left out. The text is always terminated: when it does not
 * fit, the whole lines that fit are written (else as much of the first line as
 * fits, never half a character) and 1 is returned. Callable before
 * initialisation; 1 with nothing written when `buffer` is NULL or `size` < 1. */
CAMLIB_API int32_t CamGetDiagnostics(char* buffer, int32_t size);

#ifdef __cplusplus
}
#endif

#endif /* QUILLON_CAMLIB_H */

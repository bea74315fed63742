/* Prints what the Python module mirrors of camlib.h, one "name value" line
 * each: the layout of DeviceInfo, the sizes the functions ask for and the
 * error codes. The module's tests compare it with the module's own types, so
 * a change of the header that the module does not follow fails there. */
#include <stddef.h>
#include <stdio.h>

#include "camlib/camlib.h"

#define FIELD(name)                                                                  \
    printf("offset.%s %zu\nsize.%s %zu\n", #name, offsetof(DeviceInfo, name), #name, \
           sizeof(((DeviceInfo*)0)->name))
#define VALUE(name) printf("value.%s %ld\n", #name, (long)(name))

int main(void) {
    printf("size.DeviceInfo %zu\n", sizeof(DeviceInfo));
    printf("align.DeviceInfo %zu\n", _Alignof(DeviceInfo));
    FIELD(friendName);
    FIELD(devicePath);
    FIELD(classSize);
    FIELD(chipID);
    printf("size.CamChar16 %zu\n", sizeof(CamChar16));
    VALUE(CAM_ROM_CODE_SIZE);
    VALUE(CAM_FLASH_ID_SIZE);
    VALUE(ERR_ENUM_FAILED);
    VALUE(ERR_FLASH_UNPROTECT);
    VALUE(ERR_FLASH_ERASE);
    VALUE(ERR_ROM_ID_READ);
    VALUE(ERR_CHIP_IDENT);
    VALUE(ERR_NO_FLASH_TYPE);
    VALUE(ERR_VERIFY);
    VALUE(ERR_COM_INIT);
    VALUE(ERR_NO_MEMORY);
    VALUE(ERR_STREAM_STATE_READ);
    VALUE(ERR_STREAMING);
    VALUE(ERR_IMAGE_TOO_LARGE);
    return 0;
}

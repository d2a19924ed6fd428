// The plane copy of one kernel set, for opt_memcpy_rect.

#include "utils/plane_copy.h"
#include "utils/plane_copy_kernels.h"

LUMORA_KERNELS_BEGIN

extern const plane_copy_kernels_t plane_copy_kernels = {copy_rows};

LUMORA_KERNELS_END

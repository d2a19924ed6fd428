#pragma once

// Identification of the library build: "TAG_DATETIME_REVISION_LIBLUMORA_POSTPROC",
// 91 characters and the terminating NUL.
inline constexpr int LUMORA_BUILD_ID_SIZE = 92;
extern "C" const char liblumora_postproc_engg_ts[LUMORA_BUILD_ID_SIZE];

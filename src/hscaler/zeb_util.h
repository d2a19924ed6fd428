#pragma once

// The scaler's vector helpers: the vector layer's whole 128-byte vectors and
// its 32-byte filter pieces (src/utils/vector/).

#include "utils/vector/vect1024.h"
#include "utils/vector/vect256.h"

#pragma once
// A deliberate wrong include: the layer check must reject this tree.
#include "regional_mapping/segmentation.h"

// The store's loose readers of item records live in the kit, where the rooms
// below the store read items too.
#pragma once

#include "internal/desk/kit/items.h"

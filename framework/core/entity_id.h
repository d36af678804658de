/*
 * Names the id type RefCountTable hands out; its tag needs no definition.
 */
#pragma once

#include "framework/core/slot_id.h"

namespace ivra {

struct EntitySlot;
using EntityId = SlotId<EntitySlot>;

}

/*
 * Gives entities their own id type, using a merely declared struct as tag.
 */
#pragma once

#include "framework/app/slot_id.h"

namespace ivra {

struct EntitySlot;
using EntityId = SlotId<EntitySlot>;

}

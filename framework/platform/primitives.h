#pragma once

#include "framework/platform/geometry.h"
#include "framework/scene/scene.h"

// The renderer draws the scene's primitive records as they are: their layouts are what its shaders
// read. These names let the platform code speak of them without the scene's namespace.
namespace ivra::platform {

using DeviceBounds = scene::ScaledBounds;
using DevicePoint = scene::ScaledPoint;
using ivra::Background;
using scene::MonochromeSprite;
using scene::Path;
using scene::PathVertex;
using scene::PolychromeSprite;
using scene::PrimitiveBatch;
using scene::PrimitiveKind;
using scene::Quad;
using scene::Shadow;
using scene::SubpixelSprite;
using scene::Surface;
using scene::TransformationMatrix;
using scene::Underline;

}

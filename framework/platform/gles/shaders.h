/*
 * Declares constant pointers to shader strings: a prelude plus one vertex and fragment pair per
 * primitive; extern is needed because const names at namespace scope are otherwise private to each
 * source file.
 */
#pragma once

namespace ivra::platform::gles::shaders {

extern char const* const PRELUDE;
extern char const* const QUAD_VERTEX;
extern char const* const QUAD_FRAGMENT;
extern char const* const SHADOW_VERTEX;
extern char const* const SHADOW_FRAGMENT;
extern char const* const UNDERLINE_VERTEX;
extern char const* const UNDERLINE_FRAGMENT;
extern char const* const MONO_SPRITE_VERTEX;
extern char const* const MONO_SPRITE_FRAGMENT;
extern char const* const POLY_SPRITE_VERTEX;
extern char const* const POLY_SPRITE_FRAGMENT;
extern char const* const PATH_VERTEX;
extern char const* const PATH_FRAGMENT;

}
